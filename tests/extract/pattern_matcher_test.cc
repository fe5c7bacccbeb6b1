// PatternMatcher over the "VBScript.RegExp" component: options, matches and
// groups, positions in GBK text, failures, and the engine's replace.
#include "extract/pattern_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/automation.h"
#include "extract/regexp.h"
#include "platform/shared_text.h"
#include "test_support.h"

namespace qvod {
namespace {

using qvod::testing::Gbk;

// Copies the UTF-8 bytes of a u8 literal into a std::string so that Gbk can convert them.
std::string U8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

constexpr char kChannel2Pattern[] = "qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C";

// Builds one channel-2 record with fully encoded separators; a, b and c become groups 1 to 3.
std::string Record(const std::string& a, const std::string& b, const std::string& c) {
  return "qvod%3A%2F%2F" + a + "%7C" + b + "%7C" + c + "%7C";
}

// The component is registered again after each test as well as before, because one test
// unregisters its name and later tests need it back.
class PatternMatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterRegExpComponent(); }
  void TearDown() override { RegisterRegExpComponent(); }

  PatternMatcher matcher;
};

// Before any search, every count reads 0 and every text, pattern and replacement reads empty.
TEST_F(PatternMatcherTest, FreshMatcherHasNothing) {
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.SubMatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");
  EXPECT_EQ(matcher.PatternText(), "");
  EXPECT_EQ(matcher.ReplaceAll("x"), "");
}

TEST_F(PatternMatcherTest, FindsEveryRecordRegardlessOfLetterCase) {
  const std::string page = "<a>" + Record("123", "ABCDEF", "movie.rmvb") + "</a>\r\n" +
                           "QVOD%3a%2f%2f456%7cFEDCBA%7cother.rmvb%7c\r\n" + Record("7", "H", "n") +
                           Record("8", "I", "o") + Record("9", "J", "p");
  // Search folds letter case by default, so the second record's upper-case scheme and lower-case
  // escapes still match. Matches and groups are numbered from 1.
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, page));
  ASSERT_EQ(matcher.MatchCount(), 5);
  EXPECT_EQ(matcher.SubMatchCount(), 3);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "123");
  EXPECT_EQ(matcher.SubMatchText(1, 2), "ABCDEF");
  EXPECT_EQ(matcher.SubMatchText(1, 3), "movie.rmvb");
  EXPECT_EQ(matcher.SubMatchText(2, 1), "456");
  EXPECT_EQ(matcher.SubMatchText(2, 3), "other.rmvb");
  EXPECT_EQ(matcher.MatchText(5), Record("9", "J", "p"));
  EXPECT_EQ(matcher.PatternText(), kChannel2Pattern);
}

TEST_F(PatternMatcherTest, GlobalFalseFindsOnlyTheFirstMatch) {
  const std::string page = Record("1", "2", "3") + Record("4", "5", "6");
  // A fifth argument of false turns global off, so matching stops at the first record.
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, page, false, true, false));
  EXPECT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "1");
}

TEST_F(PatternMatcherTest, LazyGroupsEndAtTheFirstSeparator) {
  // Group 2 is empty because two separators stand side by side. The trailing "c%7Cd%7C" has no
  // scheme, so there is only one match.
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, "qvod%3A%2F%2Fa%7C%7Cb%7Cc%7Cd%7C"));
  ASSERT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "a");
  EXPECT_EQ(matcher.SubMatchText(1, 2), "");
  EXPECT_EQ(matcher.SubMatchText(1, 3), "b");
}

struct LineCase {
  const char* name;
  std::string text;
  int count;
};

TEST_F(PatternMatcherTest, DotStopsAtLineFeedButNotAtCarriageReturn) {
  // A line feed stops the lazy groups, so a record broken by one is lost while a record starting
  // on the next line is still found. A carriage return is an ordinary character.
  const LineCase cases[] = {
      {"line feed inside a record", "qvod%3A%2F%2Fa\nb%7Cc%7Cd%7C", 0},
      {"carriage return inside a record", "qvod%3A%2F%2Fa\rb%7Cc%7Cd%7C", 1},
      {"record on the next line still found", "qvod%3A%2F%2Fa\n" + Record("1", "2", "3"), 1},
      {"separators on a later line", "qvod%3A%2F%2Fa%7Cb\n%7Cc%7C", 0},
  };
  for (const LineCase& c : cases) {
    ASSERT_TRUE(matcher.Search(kChannel2Pattern, c.text)) << c.name;
    EXPECT_EQ(matcher.MatchCount(), c.count) << c.name;
  }
}

TEST_F(PatternMatcherTest, CaretAndDollarMatchAtLineEndsUnderMultiline) {
  const std::string text = "abc\nxbz\nadc";
  ASSERT_TRUE(matcher.Search("^a.c$", text));
  // Multiline is on by default, so "abc" and "adc" each fill a line. With a fourth argument of
  // false, ^ and $ hold only at the text's ends, and only "^a.c" finds "abc".
  ASSERT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(matcher.MatchText(2), "adc");
  ASSERT_TRUE(matcher.Search("^a.c$", text, false, false));
  EXPECT_EQ(matcher.MatchCount(), 0);
  ASSERT_TRUE(matcher.Search("^a.c", text, false, false));
  EXPECT_EQ(matcher.MatchCount(), 1);
}

TEST_F(PatternMatcherTest, CaseSensitiveSearchKeepsLetterCase) {
  // A third argument of true makes the search case-sensitive: one of the three spellings matches,
  // against three with the default.
  ASSERT_TRUE(matcher.Search("abc", "ABC abc Abc", true));
  EXPECT_EQ(matcher.MatchCount(), 1);
  ASSERT_TRUE(matcher.Search("abc", "ABC abc Abc"));
  EXPECT_EQ(matcher.MatchCount(), 3);
}

TEST_F(PatternMatcherTest, EmptyTextGivesACollectionWithoutMatches) {
  // An empty text still counts as a successful search, one whose match collection is empty.
  EXPECT_TRUE(matcher.Search(kChannel2Pattern, ""));
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.SubMatchCount(), 0);
}

TEST_F(PatternMatcherTest, InvalidPatternFailsTheSearch) {
  // The engine rejects an unclosed group, a stray ")", a reversed repeat range, lookahead and a
  // backreference. A failed search also drops the results of any earlier one.
  for (const char* pattern : {"qvod(.*?", "a)b", "x{2,1}", "(?=a)b", "(a)\\1"}) {
    EXPECT_FALSE(matcher.Search(pattern, "qvod a ab aa")) << pattern;
    EXPECT_EQ(matcher.MatchCount(), 0) << pattern;
    EXPECT_EQ(matcher.SubMatchText(1, 1), "") << pattern;
    EXPECT_EQ(matcher.SubMatchCount(), 0) << pattern;
  }
}

TEST_F(PatternMatcherTest, MissingEngineFailsEveryOperationQuietly) {
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, Record("1", "2", "3")));
  // Once the name is unregistered, even PatternText reads empty, so nothing from the earlier
  // successful search stays readable.
  automation::UnregisterProgId("VBScript.RegExp");
  EXPECT_FALSE(matcher.Search(kChannel2Pattern, Record("1", "2", "3")));
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");
  EXPECT_EQ(matcher.PatternText(), "");
  EXPECT_EQ(matcher.ReplaceAll("x"), "");
}

TEST_F(PatternMatcherTest, OutOfRangeNumbersGiveEmptyTexts) {
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, Record("1", "2", "3") + Record("4", "5", "6")));
  // position starts at 99 so the check below shows that a miss overwrites it.
  std::int32_t position = 99;
  EXPECT_EQ(matcher.SubMatchText(3, 1), "");
  EXPECT_EQ(matcher.SubMatchText(0, 1), "");
  EXPECT_EQ(matcher.SubMatchText(-1, 1), "");
  EXPECT_EQ(matcher.SubMatchText(1, 4), "");
  EXPECT_EQ(matcher.SubMatchText(1, 0), "");
  EXPECT_EQ(matcher.MatchText(3, &position), "");
  EXPECT_EQ(position, 0);  // an empty text is found at the first byte
}

TEST_F(PatternMatcherTest, GroupThatTookNoPartReadsEmpty) {
  ASSERT_TRUE(matcher.Search("(a)|(b)", "b"));
  ASSERT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.SubMatchCount(), 2);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");
  EXPECT_EQ(matcher.SubMatchText(1, 2), "b");
}

TEST_F(PatternMatcherTest, SubMatchCountIsZeroWithoutAMatch) {
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, "no records here"));
  EXPECT_EQ(matcher.SubMatchCount(), 0);
}

// FirstIndex 4 is taken as a 1-based byte, so the byte search begins at "d", one byte before the
// match. It finds "efg" at 0-based offset 4.
TEST_F(PatternMatcherTest, PositionInAsciiTextStartsOneByteEarly) {
  ASSERT_TRUE(matcher.Search("efg", "abcdefg"));
  std::int32_t position = 0;
  EXPECT_EQ(matcher.MatchText(1, &position), "efg");
  EXPECT_EQ(position, 4);
}

TEST_F(PatternMatcherTest, PositionAfterDoubleByteCharacters) {
  // FirstIndex is 5 (two characters, then "ABC"), taken as byte 5: the search
  // starts at "A", passes over "ABC" case-sensitively and finds "abc" at byte 8.
  const std::string text = Gbk(U8(u8"影音")) + "ABCabc";
  ASSERT_TRUE(matcher.Search("abc", text, true));
  std::int32_t position = 0;
  EXPECT_EQ(matcher.MatchText(1, &position), "abc");
  EXPECT_EQ(position, 7);

  // Ignoring case: "ABC" has FirstIndex 2, a second byte; the byte search
  // steps over the character from there and passes "A", finding "abc" at byte 8.
  // "abc" has FirstIndex 5 and is found, without regard to case, as "ABC".
  ASSERT_TRUE(matcher.Search("abc", text));
  EXPECT_EQ(matcher.MatchText(1, &position), "ABC");
  EXPECT_EQ(position, 7);
  EXPECT_EQ(matcher.MatchText(2, &position), "abc");
  EXPECT_EQ(position, 4);
}

TEST_F(PatternMatcherTest, PositionOfAGroupAndOfMissingTexts) {
  // Group positions are 0-based byte offsets: "bb" in the first match "xbby" sits at 3, and "b" in
  // "xby" at 7. Group 2 does not exist in this pattern, so it reads empty at 0.
  ASSERT_TRUE(matcher.Search("x(b+)y", "aaxbbyxby"));
  std::int32_t position = 0;
  EXPECT_EQ(matcher.SubMatchText(1, 1, &position), "bb");
  EXPECT_EQ(position, 3);
  EXPECT_EQ(matcher.SubMatchText(2, 1, &position), "b");
  EXPECT_EQ(position, 7);
  EXPECT_EQ(matcher.SubMatchText(2, 2, &position), "");
  EXPECT_EQ(position, 0);
  // No byte remains from start on: an empty text is not found.
  ASSERT_TRUE(matcher.Search("$", ""));
  EXPECT_EQ(matcher.MatchText(1, &position), "");
  EXPECT_EQ(position, -2);
}

TEST_F(PatternMatcherTest, MatchNeverStartsAtASecondByte) {
  // 0x81 0x71 is one character whose second byte reads as "q".
  const std::string text =
      "\x81q"
      "vod%3A%2F%2F1%7C2%7C3%7C";
  // The scheme's "q" is the second byte of the pair, so nothing matches. In the next text "|" is
  // the pair's second byte, and the record after it is found.
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, text));
  EXPECT_EQ(matcher.MatchCount(), 0);
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, std::string("\x81|").append(Record("1", "2", "3"))));
  EXPECT_EQ(matcher.MatchCount(), 1);
}

TEST_F(PatternMatcherTest, DotMatchesOneWholeDoubleByteCharacter) {
  const std::string text = Gbk(U8(u8"影\n音乐\nab"));
  // Only the first line, a single double-byte character, matches "^.$". "音乐" is two characters and
  // "ab" is two bytes.
  ASSERT_TRUE(matcher.Search("^.$", text));
  ASSERT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.MatchText(1), Gbk(U8(u8"影")));
  ASSERT_TRUE(matcher.Search(Gbk(U8(u8"音(.)")), text));
  EXPECT_EQ(matcher.SubMatchText(1, 1), Gbk(U8(u8"乐")));
}

TEST_F(PatternMatcherTest, GroupsComeBackAsTheSameGbkBytes) {
  const std::string name = Gbk(U8(u8"影音")) +
                           "\x81q\x81|\xFF\x80"
                           "01.rmvb";
  // Neither the leading 0xFF nor the stray bytes inside the name may shift the match or alter the
  // bytes of group 3.
  ASSERT_TRUE(
      matcher.Search(kChannel2Pattern, std::string("\xFF").append(Record("12", "AB", name))));
  ASSERT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.SubMatchText(1, 3), name);
}

TEST_F(PatternMatcherTest, EmptyMatchesAdvanceOneCharacter) {
  // "a*" on "aab" gives "aa", an empty match before "b" and one at the end. On two GBK characters,
  // "x*" gives three empty matches, so each step past an empty match moves a whole character.
  ASSERT_TRUE(matcher.Search("a*", "aab"));
  ASSERT_EQ(matcher.MatchCount(), 3);
  EXPECT_EQ(matcher.MatchText(1), "aa");
  EXPECT_EQ(matcher.MatchText(2), "");
  ASSERT_TRUE(matcher.Search("x*", Gbk(U8(u8"影音"))));
  EXPECT_EQ(matcher.MatchCount(), 3);
}

struct ReplaceCase {
  const char* name;
  std::string pattern, text, replacement, expected;
  bool global = true;
};

TEST_F(PatternMatcherTest, ReplaceAllUsesTheEngineReplacementSyntax) {
  // In the replacement syntax, $n is a group, $& the whole match, $$ a dollar, and $` and $' the
  // text before and after the match. For example, "b" in "abc" replaced by "$`$'" gives "a" + "ac"
  // + "c" = "aacc". A $n naming no group stays literal, and "$10" with one group reads as $1
  // followed by "0".
  const ReplaceCase cases[] = {
      {"groups", "(\\w+)@(\\w+)", "a@b c@d", "$2-$1", "b-a d-c"},
      {"whole match and dollar", "b+", "abba", "[$&$$]", "a[bb$]a"},
      {"text around the match", "b", "abc", "$`$'", "aacc"},
      {"missing group stays literal", "(a)", "a", "$2$1", "$2a"},
      {"two-digit group falls back to one digit", "(a)", "a", "$10", "a0"},
      {"only the first without global", "a", "aaa", "b", "baa", false},
      {"double-byte text", Gbk(U8(u8"音")), Gbk(U8(u8"影音影音")), "-", Gbk(U8(u8"影-影-"))},
  };
  for (const ReplaceCase& c : cases) {
    ASSERT_TRUE(matcher.Search(c.pattern, c.text, false, true, c.global)) << c.name;
    EXPECT_EQ(matcher.ReplaceAll(c.replacement), c.expected) << c.name;
  }
}

TEST_F(PatternMatcherTest, EcmaScriptEscapesAreUnderstood) {
  ASSERT_TRUE(matcher.Search("\\$qvod://(.*?)\\$qvod'", "a$qvod://x|y|$qvod'b"));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "x|y|");
  ASSERT_TRUE(matcher.Search("\\u5F71(\\d+)", Gbk(U8(u8"影12"))));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "12");
  // \x41, \/ and \q read as the plain characters "A", "/" and "q".
  ASSERT_TRUE(matcher.Search("\\x41\\/\\q", "A/q"));
  EXPECT_EQ(matcher.MatchCount(), 1);
}

// A group read without a position comes straight from the engine's match set;
// read with a position it comes through the match and group objects by member
// name; appended to a text it comes straight again. All three must agree, for
// every number in range and out of it, on a GBK chain (the channels'
// patterns) and on a pattern run through UTF-8.
TEST_F(PatternMatcherTest, EveryWayOfReadingAGroupGivesTheSameText) {
  struct Case {
    std::string pattern;
    std::string text;
  };
  const Case cases[] = {
      {kChannel2Pattern, Record("1", "", Gbk(U8(u8"影音.rmvb"))) + "\r\n" + Record("4", "5", "6")},
      {"(a)|(b)", "ab"},
      {Gbk(U8(u8"音(.)")), Gbk(U8(u8"影音乐音")) + "\xFF"},
      {"\\$qvod://(.*?)\\$qvod'", "$qvod://x|y|$qvod'$qvod://%u5F71$qvod'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (const bool shared : {false, true}) {
      ASSERT_TRUE(shared ? matcher.Search(c.pattern, platform::SharedText(c.text))
                         : matcher.Search(c.pattern, c.text));
      const std::int32_t count = matcher.MatchCount();
      ASSERT_GT(count, 0);
      // Both numbers run one below and one past their ranges, so the out-of-range paths are
      // compared too.
      for (std::int32_t i = -1; i <= count + 1; ++i) {
        for (std::int32_t j = -1; j <= matcher.SubMatchCount() + 1; ++j) {
          std::int32_t position = 0;
          const std::string direct = matcher.SubMatchText(i, j);
          EXPECT_EQ(direct, matcher.SubMatchText(i, j, &position)) << i << ", " << j;
          // scratch starts with text in it, so a piece that kept old contents would differ from
          // the direct read.
          std::string scratch = "left from before";
          EXPECT_EQ(matcher.SubMatchPiece(i, j, scratch), direct) << i << ", " << j;
        }
      }
    }
  }
}

TEST_F(PatternMatcherTest, CopyKeepsTheResultsOfItsSearch) {
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, Record("1", "2", "3")));
  // The copy keeps the single match of the first search even after the original searches again and
  // finds two.
  const PatternMatcher copy = matcher;
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, Record("4", "5", "6") + Record("7", "8", "9")));
  EXPECT_EQ(copy.MatchCount(), 1);
  EXPECT_EQ(copy.SubMatchText(1, 1), "1");
  EXPECT_EQ(matcher.MatchCount(), 2);
}

// Reads of one match reuse its objects; they must never outlive the search
// they came from, nor mix the results of two matchers.
TEST_F(PatternMatcherTest, InterleavedReadsOfTwoMatchersAndNewSearchesStayApart) {
  PatternMatcher other;
  ASSERT_TRUE(
      matcher.Search(kChannel2Pattern, Record("a1", "a2", "a3") + Record("b1", "b2", "b3")));
  ASSERT_TRUE(other.Search(kChannel2Pattern, Record("x1", "x2", "x3")));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "a1");
  EXPECT_EQ(other.SubMatchText(1, 1), "x1");
  EXPECT_EQ(matcher.SubMatchText(1, 2), "a2");
  EXPECT_EQ(matcher.MatchText(1), Record("a1", "a2", "a3"));
  EXPECT_EQ(matcher.SubMatchText(2, 3), "b3");
  EXPECT_EQ(matcher.SubMatchText(1, 3), "a3");

  // A new search replaces all earlier matches, so match 2 is gone. A failed search leaves nothing
  // readable, while other stays untouched, even after a copy of it is destroyed.
  ASSERT_TRUE(matcher.Search(kChannel2Pattern, Record("c1", "c2", "c3")));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "c1");
  EXPECT_EQ(matcher.SubMatchText(2, 1), "");
  ASSERT_FALSE(matcher.Search("(unclosed", Record("d1", "d2", "d3")));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");
  EXPECT_EQ(other.SubMatchText(1, 2), "x2");
  {
    const PatternMatcher copy = other;
    EXPECT_EQ(copy.SubMatchText(1, 3), "x3");
  }
  EXPECT_EQ(other.SubMatchText(1, 1), "x1");
}

TEST_F(PatternMatcherTest, FirstIndexCountsCharactersAndStrayBytesAsOneUnit) {
  automation::ObjectSlot engine;
  ASSERT_TRUE(engine.Create("VBScript.RegExp"));
  engine.Put("Global", true);
  engine.Put("Pattern", "x");
  // The units are 影 0, 音 1, "x" 2, 0xFF 3, "x" 4, the pair 0x81 "q" 5, "a" 6 and "x" 7. So the
  // three x's have FirstIndex 2, 4 and 7, each with Length 1.
  const std::string text = Gbk(U8(u8"影音")) +
                           "x\xFFx\x81q"
                           "ax";
  const automation::ObjectSlot matches = engine.CallObject("Execute", {text});
  ASSERT_EQ(matches.GetNumber("Count"), 3);
  const double expected[] = {2, 4, 7};
  for (std::int32_t k = 0; k < 3; ++k) {
    const automation::ObjectSlot match = matches.GetObjectSlot("Item", {k});
    EXPECT_EQ(match.GetNumber("FirstIndex"), expected[k]) << k;
    EXPECT_EQ(match.GetNumber("Length"), 1) << k;
  }
}

}  // namespace
}  // namespace qvod
