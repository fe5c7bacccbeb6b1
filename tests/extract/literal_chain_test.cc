// Literal chains: which patterns are planned as a chain of literals and which
// are left to RE2 (backreferences, lookahead, other syntax), and the one chain
// scan over a GBK text (literals only at character starts) and over UTF-8.
#include "extract/literal_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvod::extract {
namespace {

// The planner splits a pattern at each bare lazy "(.*?)" group and keeps the unescaped text
// between groups as chain.literals. For example, "a\\|(.*?)\\.\\/" yields "a|" and "./", a leading
// group yields an empty first literal, and two adjacent groups yield an empty literal between
// them.
TEST(LiteralChain, PlansChainsOfLiteralsAndLazyGroups) {
  struct Case {
    const char* name;
    std::string pattern;
    bool ignore_case;
    bool usable;
    // Expected chain.ascii: it is false only in the case whose literal holds the three UTF-8 bytes
    // of one character.
    bool ascii;
    std::vector<std::string> literals;
  };
  // The "no group" case shows that a pattern without any lazy group is not usable, though its
  // single literal is still reported.
  const Case cases[] = {
      {"channel 2",
       "qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C",
       true,
       true,
       true,
       {"qvod%3A%2F%2F", "%7C", "%7C", "%7C"}},
      {"escaped punctuation", "a\\|(.*?)\\.\\/", false, true, true, {"a|", "./"}},
      {"empty first literal", "(.*?)x", false, true, true, {"", "x"}},
      {"adjacent groups", "a(.*?)(.*?)b", false, true, true, {"a", "", "b"}},
      {"non-ASCII literal, exact", "\xE5\xBD\xB1(.*?)x", false, true, false, {"\xE5\xBD\xB1", "x"}},
      {"no group", "qvod", false, false, true, {"qvod"}},
  };
  for (const Case& c : cases) {
    const LiteralChain chain = PlanLiteralChain(c.pattern, c.ignore_case);
    EXPECT_EQ(chain.usable, c.usable) << c.name;
    EXPECT_EQ(chain.ascii, c.ascii) << c.name;
    // In every case here, chain.fold simply mirrors the ignore_case argument.
    EXPECT_EQ(chain.fold, c.ignore_case) << c.name;
    EXPECT_EQ(chain.literals, c.literals) << c.name;
  }
}

// Anything other than literal text, escaped ASCII punctuation and bare "(.*?)" groups makes the
// plan unusable. That covers other groups, greedy or one-or-more repeats, dots, classes,
// alternation, anchors, letter escapes, a raw line feed, a trailing backslash, and a non-ASCII
// literal once case is folded.
TEST(LiteralChain, LeavesEveryOtherPatternToRe2) {
  struct Case {
    const char* name;
    std::string pattern;
    bool ignore_case;
  };
  const Case cases[] = {
      {"backreference", "a(.*?)b\\1", false},
      {"lookahead", "a(?=b)(.*?)c", false},
      {"negative lookahead", "a(?!b)(.*?)c", false},
      {"capturing group", "(a)(.*?)b", false},
      {"greedy group", "a(.*)b", false},
      {"lazy one or more", "a(.+?)b", false},
      {"dot", "a.(.*?)b", false},
      {"class", "[ab](.*?)c", false},
      {"alternation", "a|b(.*?)c", false},
      {"anchor", "^a(.*?)b", false},
      {"repetition", "a{2}(.*?)b", false},
      {"letter escape", "a\\d(.*?)b", false},
      {"escaped non-ASCII character", "a\\\xE5\xBD\xB1(.*?)b", false},
      {"line feed", "a\n(.*?)b", false},
      {"trailing backslash", "a(.*?)b\\", false},
      {"non-ASCII literal, folded", "\xE5\xBD\xB1(.*?)x", true},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(PlanLiteralChain(c.pattern, c.ignore_case).usable) << c.name;
  }
}

// One match as ScanChain reports it. begin and end are byte offsets, units_before counts the
// characters before begin as the Starts type counts them, and bounds flattens each group's begin
// and end so cases can be written as plain lists.
struct Found {
  std::size_t begin;
  std::size_t end;
  std::size_t units_before;
  std::vector<std::size_t> bounds;  // begin and end of each group

  bool operator==(const Found&) const = default;
};

// Lets gtest print a Found in failure messages, since the struct has no stream operator.
void PrintTo(const Found& f, std::ostream* os) {
  *os << "[" << f.begin << ", " << f.end << ") units " << f.units_before << " groups";
  for (const std::size_t b : f.bounds) {
    *os << " " << b;
  }
}

// Plans the pattern, builds a Starts tracker of the given type over the same text, and collects
// every match ScanChain reports in callback order. A pattern that fails to plan is flagged as a
// failure but is still scanned.
template <typename Starts>
std::vector<Found> Scan(std::string_view text, const std::string& pattern, bool ignore_case,
                        bool global) {
  const LiteralChain chain = PlanLiteralChain(pattern, ignore_case);
  EXPECT_TRUE(chain.usable) << pattern;
  std::vector<Found> found;
  Starts starts(text);
  ScanChain(text, chain, global, starts,
            [&](std::size_t begin, std::size_t end, std::size_t units_before,
                std::span<const ChainGroup> groups) {
              Found f{begin, end, units_before, {}};
              for (const ChainGroup& g : groups) {
                f.bounds.push_back(g.begin);
                f.bounds.push_back(g.end);
              }
              found.push_back(f);
            });
  return found;
}

struct ScanCase {
  const char* name;
  std::string text;
  std::string pattern;
  bool ignore_case;
  // When global is false, the scan stops after the first match, as the "first only" case shows.
  bool global;
  std::vector<Found> expected;
};

// In "\x81qvod:1|qvod:2|", bytes 0 and 1 form one character, so the first "qvod:" is skipped. The
// match at byte 8 has 7 units before it: one for the pair and six for "vod:1|". A line feed ends a
// pending group, but a carriage return does not.
TEST(LiteralChain, ScanOfAGbkTextTakesLiteralsOnlyAtCharacterStarts) {
  const ScanCase cases[] = {
      {"every match",
       "qvod:1|qvod:22|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{0, 7, 0, {5, 6}}, {7, 15, 7, {12, 14}}}},
      {"first only", "qvod:1|qvod:22|", "qvod:(.*?)\\|", false, false, {{0, 7, 0, {5, 6}}}},
      // 0x81 0x71 is one character whose second byte reads "q".
      {"first literal inside a character",
       "\x81qvod:1|qvod:2|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{8, 15, 7, {13, 14}}}},
      // 0x81 0x7C is one character whose second byte reads "|".
      {"later literal inside a character",
       "qvod:\x81|x|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{0, 9, 0, {5, 8}}}},
      {"chain broken by a line feed",
       "qvod:1\n|qvod:2|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{8, 15, 8, {13, 14}}}},
      {"carriage return is no line end",
       "qvod:1\r|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{0, 8, 0, {5, 7}}}},
      {"folded", "QVOD:1|", "qvod:(.*?)\\|", true, true, {{0, 7, 0, {5, 6}}}},
      {"not folded", "QVOD:1|", "qvod:(.*?)\\|", false, true, {}},
      {"empty group at the end",
       "xx\xD3\xB0qvod:|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{4, 10, 3, {9, 9}}}},
      {"incomplete", "qvod:1", "qvod:(.*?)\\|", false, true, {}},
      {"empty text", "", "qvod:(.*?)\\|", false, true, {}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(Scan<GbkStarts>(c.text, c.pattern, c.ignore_case, c.global), c.expected) << c.name;
  }
}

// In "qvod:1|影qvod:2|", the second match begins at byte 10 but has 8 units before it: seven for
// the first match and one for the three bytes of 影.
TEST(LiteralChain, ScanOfUtf8CountsUnitsOfWholeCharacters) {
  const ScanCase cases[] = {
      // 影 is three bytes and one unit.
      {"after a character of three bytes",
       "\xE5\xBD\xB1qvod:1|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{3, 10, 1, {8, 9}}}},
      {"non-ASCII literals",
       "a\xE5\xBD\xB1x\xE5\xBD\xB1y|",
       "\xE5\xBD\xB1(.*?)\xE5\xBD\xB1",
       false,
       true,
       {{1, 8, 1, {4, 5}}}},
      {"units counted match after match",
       "qvod:1|\xE5\xBD\xB1qvod:2|",
       "qvod:(.*?)\\|",
       false,
       true,
       {{0, 7, 0, {5, 6}}, {10, 17, 8, {15, 16}}}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(Scan<Utf8Starts>(c.text, c.pattern, c.ignore_case, c.global), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qvod::extract
