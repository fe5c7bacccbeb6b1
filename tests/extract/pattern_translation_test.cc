// ECMAScript patterns in, RE2 patterns out: the escapes that RE2 spells
// differently or not at all, and the patterns RE2 must refuse.
#include "extract/pattern_translation.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace qvod::extract {
namespace {

// Each row pairs an ECMAScript pattern with the exact RE2 text expected; for example, "\\cJ" and
// "\\cj" both become "\\x0A", while "\\c1" keeps its backslash, escaped as "\\\\c1".
TEST(PatternTranslation, RewritesEscapesForRe2) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string expected;
  };
  const Case cases[] = {
      {"plain text", "qvod://(.*?)\\|", "qvod://(.*?)\\|"},
      {"classes and controls pass", "\\d\\D\\w\\W\\s\\S\\t\\n\\r\\f\\v",
       "\\d\\D\\w\\W\\s\\S\\t\\n\\r\\f\\v"},
      {"word boundaries pass", "\\bqvod\\B", "\\bqvod\\B"},
      {"backspace inside a class", "[\\b]", "[\\x08]"},
      {"\\B inside a class passes", "[\\B]", "[\\B]"},
      {"class ends before \\b", "[a]\\b", "[a]\\b"},
      {"\\u with four hex digits", "\\u5F71", "\\x{5F71}"},
      {"\\u cut short", "\\u5F7", "u5F7"},
      {"\\u at the end", "\\u", "u"},
      {"\\x with two hex digits", "\\x7C", "\\x7C"},
      {"\\x without them", "\\xZ1", "xZ1"},
      {"control letter", "\\cJ", "\\x0A"},
      {"control letter, small", "\\cj", "\\x0A"},
      {"control without a letter", "\\c1", "\\\\c1"},
      {"nul", "\\0", "\\x00"},
      {"octal", "\\012", "\\012"},
      {"identity escape of a letter", "\\q\\e\\z", "qez"},
      {"escaped punctuation", "\\%\\/\\.", "\\%\\/\\."},
      {"escaped non-ASCII character", "\\\xE5\xBD\xB1", "\xE5\xBD\xB1"},
      {"backreference left for RE2", "(a)\\1", "(a)\\1"},
      {"trailing backslash", "a\\", "a\\"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // The case name goes into the failure message so that a failing row can be told apart within
    // the loop.
    EXPECT_EQ(TranslatePattern(c.pattern), c.expected) << c.name;
  }
}

TEST(PatternTranslation, CompilesWhatRe2CanRunAndRefusesTheRest) {
  struct Case {
    const char* pattern;
    bool runs;
  };
  const Case cases[] = {
      {"qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C", true},
      {"\\u5F71\\cJ[\\b]", true},
      {"(a)\\1", false},    // a backreference
      {"a(?=b)", false},    // lookahead
      {"a(?!b)", false},    // negative lookahead
      {"(?<=a)b", false},   // lookbehind
      {"qvod(.*?", false},  // unbalanced
      {"x{2,1}", false},    // an empty repetition range
      {"a\\", false},       // a trailing backslash
  };
  for (const Case& c : cases) {
    // CompilePattern gives a null pointer for a pattern RE2 refuses; both flags are off here, so
    // only the pattern decides the outcome.
    EXPECT_EQ(CompilePattern(c.pattern, false, false) != nullptr, c.runs) << c.pattern;
  }
}

TEST(PatternTranslation, CompiledOptionsFollowTheFlags) {
  // "." never crosses a line feed; the flags switch case folding and line anchors.
  const auto plain = CompilePattern("^a.b$", false, false);
  // The ASSERT stops the test here, so a null result is never dereferenced below.
  ASSERT_NE(plain, nullptr);
  // A "\r" is not a line break for ".", but a "\n" is, as the next check shows.
  EXPECT_TRUE(RE2::PartialMatch("a\rb", *plain));
  EXPECT_FALSE(RE2::PartialMatch("a\nb", *plain));
  EXPECT_FALSE(RE2::PartialMatch("A\rB", *plain));
  // Without the line flag, "^" anchors only at the start of the text, so an "a" that follows "x\n"
  // does not count.
  EXPECT_FALSE(RE2::PartialMatch("x\na\rb", *plain));

  const auto folded = CompilePattern("^a.b$", true, false);
  ASSERT_NE(folded, nullptr);
  // Case folding alone lets the upper-case text match the lower-case pattern.
  EXPECT_TRUE(RE2::PartialMatch("A\rB", *folded));

  const auto lines = CompilePattern("^a.b$", false, true);
  ASSERT_NE(lines, nullptr);
  // With the line flag, "^" and "$" also match right after and right before each "\n", so the
  // middle line alone matches.
  EXPECT_TRUE(RE2::PartialMatch("x\na\rb\ny", *lines));
}

}  // namespace
}  // namespace qvod::extract
