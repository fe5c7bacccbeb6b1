// The GBK text vocabulary: character steps and starts after runs of high
// bytes, ASCII case of bytes and of texts, folded comparison, and finds at a
// character start, checked on tables and against a plain character-by-
// character scan on random texts long enough for the sixteen-byte search.
#include "platform/gbk_text.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>

namespace qvod::platform {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

TEST(GbkText, NextCharStepsOverDoubleByteCharacters) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    std::size_t next;
  };
  const Case cases[] = {
      {"ab", 0, 1},
      {"\xD3\xB0x", 0, 2},
      {"\x81\x41x", 0, 2},  // an ASCII second byte belongs to the pair
      {"\x81\x5Cx", 0, 2},
      {"a\x81", 1, 2},  // a lead byte that ends the text is a character of its own
      {"\x80\x80", 0, 2},
      {"\xFF", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextChar(c.text, c.pos), c.next) << testing::PrintToString(c.text) << " at " << c.pos;
  }
  EXPECT_FALSE(IsLeadByte(0x7F));
  EXPECT_TRUE(IsLeadByte(0x80));
  EXPECT_EQ(CharLength(0x41), 1u);
  EXPECT_EQ(CharLength(0xFF), 2u);
}

TEST(GbkText, IsCharStartCountsTheRunOfHighBytesBeforeThePosition) {
  struct Case {
    std::string_view text;
    std::size_t known;
    std::size_t pos;
    bool start;
  };
  const Case cases[] = {
      {"\x81\x41", 0, 1, false},  // 0x41 is the second byte here, not an "A"
      {"\x81\x41", 0, 2, true},
      {"\x81\x5C\x5C", 0, 1, false},
      {"\x81\x5C\x5C", 0, 2, true},
      {"\x81\x81\x81\x41", 0, 2, true},  // a run of two: one whole character
      {"\x81\x81\x81\x41", 0, 3, false},
      {"\x81\x81\x81\x81\x81", 0, 5, false},
      {"\x81\x81\x81\x81\x81", 1, 5, true},  // counted back to known, which starts a character
      {"a\x81\x41\x81\x41", 0, 3, true},     // a byte below 0x80 ends a character
      {"a\x81\x41\x81\x41", 0, 4, false},
      {"", 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCharStart(c.text, c.known, c.pos), c.start)
        << testing::PrintToString(c.text) << " known " << c.known << " at " << c.pos;
  }
}

TEST(GbkText, CaseOfAByteChangesOnlyAsciiLetters) {
  // The neighbours of the letter ranges, and high bytes whose low bits look like letters.
  const std::map<unsigned char, std::pair<unsigned char, unsigned char>> lower_upper = {
      {'@', {'@', '@'}}, {'A', {'a', 'A'}},    {'Z', {'z', 'Z'}},    {'[', {'[', '['}},
      {'`', {'`', '`'}}, {'a', {'a', 'A'}},    {'z', {'z', 'Z'}},    {'{', {'{', '{'}},
      {'5', {'5', '5'}}, {0xC1, {0xC1, 0xC1}}, {0xE1, {0xE1, 0xE1}},
  };
  for (const auto& [byte, expected] : lower_upper) {
    EXPECT_EQ(LowerAscii(byte), expected.first) << int{byte};
    EXPECT_EQ(UpperAscii(byte), expected.second) << int{byte};
    EXPECT_EQ(LowerAscii(static_cast<char>(byte)), static_cast<char>(expected.first));
    EXPECT_EQ(UpperAscii(static_cast<char>(byte)), static_cast<char>(expected.second));
  }
  EXPECT_EQ(OtherAsciiCase('q'), 'Q');
  EXPECT_EQ(OtherAsciiCase('Q'), 'q');
  EXPECT_EQ(OtherAsciiCase('['), '[');
  EXPECT_EQ(OtherAsciiCase(0xE1), 0xE1);
}

TEST(GbkText, CaseOfATextLeavesSecondBytesAlone) {
  struct Case {
    std::string text;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"Get", "get", "GET"},
      {"\x81\x41", "\x81\x41", "\x81\x41"},  // the second byte keeps its value
      {"\x81\x61Zz", "\x81\x61zz", "\x81\x61ZZ"},
      {"\x81\x81\x81\x61", "\x81\x81\x81\x61", "\x81\x81\x81\x61"},
      {"\x81\x81q\x81q", "\x81\x81q\x81q", "\x81\x81Q\x81q"},
      {"a\x81", "a\x81", "A\x81"},  // a lead byte at the end
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LowerAscii(c.text), c.lower) << testing::PrintToString(c.text);
    EXPECT_EQ(UpperAscii(c.text), c.upper) << testing::PrintToString(c.text);
  }
}

TEST(GbkText, FoldedComparisonFoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"Count", "COUNT", true},
      {"count", "Count", true},
      {"Count", "Counts", false},
      {"[", "{", false},
      {"@", "`", false},
      {"\xC1", "\xE1", false},
      {"\xD3\xB0", "\xD3\xB0", true},
      {"", "", true},
      {"Item", "Iten", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldedEqual(c.a, c.b), c.equal)
        << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b);
    EXPECT_EQ(FoldedEqual(c.b, c.a), c.equal);
    const FoldedLess less;
    EXPECT_EQ(!less(c.a, c.b) && !less(c.b, c.a), c.equal);
  }
  EXPECT_TRUE(MatchesAt("xQVOD", 1, "qvod", true));
  EXPECT_FALSE(MatchesAt("xQVOD", 1, "qvod", false));
  EXPECT_FALSE(MatchesAt("xQVO", 1, "qvod", true));  // does not fit
  EXPECT_FALSE(MatchesAt("ab", 3, "", false));       // past the end
}

struct FindCase {
  std::string name;
  std::string text;
  std::string needle;
  bool fold;
  std::size_t from;
  std::size_t expected;
};

TEST(GbkText, FindAtCharStartSkipsOccurrencesInsideCharacters) {
  const std::string long_ascii(40, 'x');
  const std::string long_high(41, '\x81');
  const FindCase cases[] = {
      {"plain", "abcabc", "ca", false, 0, 2},
      {"from", "abcabc", "ab", false, 1, 3},
      {"ASCII second byte",
       "\x81\x41"
       "A",
       "A", false, 0, 2},
      {"backslash second byte", "\x81\x5C\x5C", "\\", false, 0, 2},
      {"pair after a run of three", "\x81\x81\x81\x41", "\x81\x41", false, 0, 2},
      {"pair inside then at a start", "\x81\x81\x41\x81\x41", "\x81\x41", false, 0, 3},
      {"only inside", "\x81\x81\x81\x81\x41", "\x81\x41", false, 0, kNpos},
      {"from taken as a start", "\x81\x41\x41", "\x41", false, 1, 1},
      {"at the end", "abc", "c", false, 0, 2},
      {"lead byte at the end", "ab\x81", "\x81", false, 0, 2},
      {"longer than the text", "ab", "abc", false, 0, kNpos},
      {"from at the end", "abc", "c", false, 3, kNpos},
      {"empty needle", "abc", "", false, 0, kNpos},
      {"empty text", "", "a", false, 0, kNpos},
      {"folded", "xQVOD", "qvod", true, 0, 1},
      {"not folded", "xQVOD", "qvod", false, 0, kNpos},
      {"no folding of punctuation", "[", "{", true, 0, kNpos},
      // Comparison folds byte for byte at the same character boundaries, so a
      // letter that is a second byte is folded too (ReplacePairs' contract).
      {"folded second byte", "\x81\x41", "\x81\x61", true, 0, 0},
      {"long, at the very end", long_ascii + "ab", "ab", false, 0, 40},
      {"long, one byte at the very end", long_ascii + "q", "Q", true, 0, 40},
      {"long, folded", long_ascii + "Ab" + long_ascii, "aB", true, 0, 40},
      {"long run then ASCII", long_high + "A", "A", false, 0, kNpos},
      {"long run then ASCII at a start", long_high + "\x81" + "A", "A", false, 0, 42},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindAtCharStart(c.text, c.needle, c.fold, c.from), c.expected) << c.name;
  }
}

// Returns the first character start at or after from where needle stands,
// stepping one character at a time.
std::size_t FindByStepping(std::string_view text, std::string_view needle, bool fold,
                           std::size_t from) {
  if (needle.empty()) {
    return kNpos;
  }
  for (std::size_t p = from; p < text.size(); p = NextChar(text, p)) {
    if (MatchesAt(text, p, needle, fold)) {
      return p;
    }
  }
  return kNpos;
}

TEST(GbkText, FindAtCharStartAgreesWithSteppingOnRandomTexts) {
  std::mt19937 rng(11);
  const char alphabet[] = {'a', 'A', 'b', '\\', '\x81', '\xD3', '\x41', '\x5C', '\n'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text(static_cast<std::size_t>(round % 97), '\0');
    for (char& c : text) {
      c = alphabet[pick(rng)];
    }
    std::string needle(1 + static_cast<std::size_t>(round % 4), '\0');
    for (char& c : needle) {
      c = alphabet[pick(rng)];
    }
    const bool fold = round % 2 == 0;
    const std::size_t from = text.empty() ? 0 : static_cast<std::size_t>(round) % text.size();
    ASSERT_EQ(FindAtCharStart(text, needle, fold, from), FindByStepping(text, needle, fold, from))
        << "round " << round << " text " << testing::PrintToString(text) << " needle "
        << testing::PrintToString(needle);
  }
}

TEST(GbkText, LiteralFinderReportsByteOccurrences) {
  const std::string text = std::string(30, '-') + "\x81qv" + std::string(30, '-') + "QV";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const LiteralFinder exact("QV", false);
  const LiteralFinder folded("qv", true);
  EXPECT_EQ(exact.Find(s, 0, text.size()), 63u);
  EXPECT_EQ(folded.Find(s, 0, text.size()), 31u);  // bytes only: inside a character is found too
  EXPECT_EQ(folded.Find(s, 32, text.size()), 63u);
  EXPECT_EQ(folded.Find(s, 32, 64), LiteralFinder::kNotFound);  // the end bounds the occurrence
  EXPECT_EQ(LiteralFinder("", false).Find(s, 5, text.size()), 5u);

  MultiCandidateFinder candidates;
  candidates.Add("QV", false);
  candidates.Add("\x81", false);
  EXPECT_EQ(candidates.Next(s, 0, text.size()), 30u);
  EXPECT_EQ(candidates.Next(s, 31, text.size()), 63u);
  EXPECT_EQ(candidates.Next(s, 64, text.size()), text.size());
}

// Both finders against a plain byte-by-byte scan, on random texts of every
// length up to a few hundred bytes (so the blocks of sixteen and the bytewise
// tail both take part), from every start, with ends short of the text.
TEST(GbkText, FindersAgreeWithAPlainScanOnRandomTexts) {
  const char* pieces[] = {"q", "Q", "v", "V", "/", "//", "%7C", "%7c", "-", "", "°¡"};
  const std::string literals[] = {"qv", "QV", "/", "//", "%7C", "q", "q"};
  const auto plain_at = [](std::string_view text, std::size_t p, std::string_view literal,
                           bool fold) {
    if (text.size() - p < literal.size()) {
      return false;
    }
    for (std::size_t k = 0; k < literal.size(); ++k) {
      if (text[p + k] != literal[k] &&
          !(fold && LowerAscii(text[p + k]) == LowerAscii(literal[k]))) {
        return false;
      }
    }
    return true;
  };
  std::mt19937 rng(23);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t target = rng() % 400;
    // Sparse texts keep the occurrences far apart, as on a page; dense ones crowd them.
    const bool sparse = rng() % 2 == 0;
    while (text.size() < target) {
      text += sparse && rng() % 8 != 0 ? "-" : pieces[rng() % std::size(pieces)];
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const bool fold = rng() % 2 == 0;
    const std::string& literal = literals[rng() % std::size(literals)];
    const std::size_t end =
        text.size() - (rng() % 3 == 0 ? std::min<std::size_t>(text.size(), rng() % 40) : 0);
    const std::string_view bounded = std::string_view(text).substr(0, end);
    const LiteralFinder finder(literal, fold);
    for (std::size_t from = 0; from <= end; ++from) {
      std::size_t expected = LiteralFinder::kNotFound;
      for (std::size_t p = from; p < end && expected == LiteralFinder::kNotFound; ++p) {
        if (plain_at(bounded, p, literal, fold)) {
          expected = p;
        }
      }
      ASSERT_EQ(finder.Find(s, from, end), expected)
          << "round " << round << " from " << from << " text " << ::testing::PrintToString(text);
    }
    // Candidates: a position where a literal's first byte stands, and its
    // second, when it has one, right after; the calls go left to right.
    MultiCandidateFinder candidates;
    const std::string& other = literals[rng() % std::size(literals)];
    candidates.Add(literal, fold);
    candidates.Add(other, fold);
    const auto candidate_at = [&](std::size_t p) {
      for (const std::string& l : {literal, other}) {
        if (plain_at(bounded, p, l.substr(0, std::min<std::size_t>(l.size(), 2)), fold)) {
          return true;
        }
      }
      return false;
    };
    std::size_t from = 0;
    while (from < end) {
      std::size_t expected = from;
      while (expected < end && !candidate_at(expected)) {
        ++expected;
      }
      const std::size_t got = candidates.Next(s, from, end);
      ASSERT_EQ(got, expected) << "round " << round << " from " << from << " text "
                               << ::testing::PrintToString(text);
      from = got + 1 + rng() % 3;
    }
  }
}

}  // namespace
}  // namespace qvod::platform
