// Our "VBScript.RegExp" component against the system's (Wine's vbscript.dll,
// through the COM backend): the channels' patterns and a table of others, on
// generated GBK pages and random texts of Chinese, markup and link fragments.
// Compared: whether "Execute" succeeds, "Count", and for every match "Value",
// "FirstIndex", "Length" and each of its "SubMatches".
#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "differential.h"
#include "extract/pattern_matcher.h"
#include "extract/regexp.h"
#include "extract/text_helpers.h"
#include "platform/ansi_conversion.h"
#include "platform/codepage.h"
#include "platform/shared_text.h"
#include "support/page_generator.h"
#include "test_support.h"

namespace qvod::differential {
namespace {

using automation::CreateObject;
using automation::CreateSystemObject;
using automation::ObjectSlot;
using qvod::testing::Gbk;

struct Options {
  bool ignore_case = true;
  bool multiline = true;
  bool global = true;
};

struct Match {
  std::string value;
  double first_index = 0;
  double length = 0;
  std::vector<std::string> groups;
  bool operator==(const Match&) const = default;
};

struct Outcome {
  bool executed = false;
  std::vector<Match> matches;
  bool operator==(const Outcome&) const = default;
};

Outcome Run(const ObjectSlot& engine, const std::string& pattern, const Options& options,
            const std::string& text) {
  engine.Put("IgnoreCase", options.ignore_case);
  engine.Put("Multiline", options.multiline);
  engine.Put("Global", options.global);
  engine.Put("Pattern", pattern);
  const ObjectSlot matches = engine.CallObject("Execute", {text});
  Outcome outcome;
  outcome.executed = !matches.IsEmpty();
  const auto count = static_cast<std::int32_t>(matches.GetNumber("Count"));
  for (std::int32_t i = 0; i < count; ++i) {
    const ObjectSlot m = matches.GetObjectSlot("Item", {i});
    Match match{m.GetText("Value"), m.GetNumber("FirstIndex"), m.GetNumber("Length"), {}};
    const ObjectSlot groups = m.GetObjectSlot("SubMatches");
    const auto n = static_cast<std::int32_t>(groups.GetNumber("Count"));
    for (std::int32_t j = 0; j < n; ++j) {
      match.groups.push_back(groups.GetText("Item", {j}));
    }
    outcome.matches.push_back(std::move(match));
  }
  return outcome;
}

Outcome RunOurs(const std::string& pattern, const Options& options, const std::string& text) {
  return Run(ObjectSlot(CreateObject("VBScript.RegExp")), pattern, options, text);
}

Outcome RunSystems(const std::string& pattern, const Options& options, const std::string& text) {
  return Run(ObjectSlot(CreateSystemObject("VBScript.RegExp")), pattern, options, text);
}

// Describes o from its first match that differs from other's on.
std::string Describe(const Outcome& o, const Outcome& other) {
  if (!o.executed) {
    return "Execute failed";
  }
  std::size_t first = 0;
  while (first < o.matches.size() && first < other.matches.size() &&
         o.matches[first] == other.matches[first]) {
    ++first;
  }
  std::string out =
      std::to_string(o.matches.size()) + " matches, from match " + std::to_string(first) + ":";
  for (std::size_t i = first; i < o.matches.size() && i < first + 4; ++i) {
    const Match& m = o.matches[i];
    out += "\n  [" + std::to_string(static_cast<long>(m.first_index)) + "+" +
           std::to_string(static_cast<long>(m.length)) + "] \"" + Shown(m.value, 60) + "\"";
    for (const std::string& g : m.groups) {
      out += " (" + Shown(g, 30) + ")";
    }
  }
  return out;
}

struct PatternCase {
  const char* pattern;  // UTF-8; given to both engines as GBK
  Options options;
  // Set for patterns our engine refuses by rule: backreferences and lookaround
  // cannot run in linear time, so "Execute" fails.
  bool refused_by_us = false;
};

constexpr Options kChannel{true, true, true};
constexpr Options kExact{false, true, true};
constexpr Options kSingleLine{true, false, true};
constexpr Options kFirstOnly{true, true, false};
constexpr Options kFirstOnlySingleLine{true, false, false};

const PatternCase kPatterns[] = {
    // The channels' patterns, with the channels' options, and the first match alone.
    {"qvod%3A\\$(.*?)%7C(.*?)%7C(.*?)%7C", kChannel},
    {"qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C", kChannel},
    {"\\$qvod://(.*?)\\$qvod'", kChannel},
    {"qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C", kFirstOnly},
    // Classes, with and without case.
    {"[a-z]+", kExact},
    {"[a-z]+", kChannel},
    {"[^|%$<>\"]+", kChannel},
    {"[0-9A-F]{2}", kExact},
    {"\\d+", kChannel},
    {"\\w+", kChannel},
    {"\\W", kChannel},
    {"\\s+", kChannel},
    {"\\bqvod\\b", kChannel},
    {"[\\s\\S]{3}", kChannel},
    {"[^\\x00-\\x7F]+", kChannel},
    {"[\\u4e00-\\u9fff]{2}", kChannel},
    {"[Ａ-Ｚ]+", kChannel},
    {"[α-ω]+", kChannel},
    // Alternation and groups, some taking no part in a match.
    {"qvod|%7C|\\|", kChannel},
    {"(qvod)(:|%3A)(//|%2F%2F)?", kChannel},
    {"(%)?(7C)", kChannel},
    {"(a)|(b)|(c)", kExact},
    {"(\\w)+", kChannel},
    // Lazy and greedy quantifiers.
    {"%7C.*?%7C", kChannel},
    {"%7C.*%7C", kChannel},
    {"q.+?d", kChannel},
    {"q.+d", kExact},
    {"<[^>]*>", kChannel},
    {"\\d{2,3}?", kChannel},
    // Anchors, with and without Multiline. A pattern that can match an empty
    // text runs with Global off: the system's engine never ends a global
    // search once it finds an empty match (under Wine it keeps adding the same
    // empty match until memory runs out).
    {"^.{0,6}", kFirstOnly},
    {"^.{0,6}", kFirstOnlySingleLine},
    {"^.{1,6}", kChannel},
    {"^.{1,6}", kSingleLine},
    {"[a-z]+$", kChannel},
    {"[a-z]+$", kSingleLine},
    {"^<", kChannel},
    {"^$", kFirstOnly},
    // ".", one character at a time, and empty matches.
    {".", kChannel},
    {".", kFirstOnly},
    {"..", kChannel},
    {"x*", kFirstOnly},
    {"\\r\\n|\\n", kChannel},
    // GBK text in the pattern itself.
    {"影.|音.", kChannel},
    {"[影音]+", kChannel},
    {"影音", kExact},
    // What our engine refuses.
    {"(qvod).*?\\1", kChannel, true},
    {"qvod(?=%3A)", kChannel, true},
};

// Random texts of the pieces pages are made of: Chinese, Latin letters of both
// cases, digits, markup, link fragments in every escaped form, separators and
// line breaks of every kind.
std::string RandomText(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "qvod%3A%2F%2F",
      "QVOD%3a%2f%2f",
      "qvod%3A$",
      "%7C",
      "%7c",
      "qvod://",
      "$qvod://",
      "$qvod'",
      "|",
      "$",
      ".rmvb",
      "[",
      "]",
      "影音",
      "电影",
      "第01集",
      "ＡＢＣ",
      "ａｂ",
      "αβΓ",
      "Яя",
      " ",
      "\r\n",
      "\r\n",
      "\n",
      "\r",
      "\t",
      "'",
      "%",
      "\\",
      "<a href=\"",
      "\">",
      "</a>",
      "x",
      "xx",
      "abc",
      "Qvod",
      "d",
      "7C",
      "2F",
      "ab12",
      "_",
      "-",
  };
  std::uniform_int_distribution<int> pieces(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(20, 220);
  std::uniform_int_distribution<int> hanzi(0, 5);
  std::string out;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    if (hanzi(rng) == 0) {
      // A GB2312 hanzi.
      out += static_cast<char>(0xB0 + rng() % 0x28);
      out += static_cast<char>(0xA1 + rng() % 0x5E);
    } else {
      out += Gbk(kPieces[pieces(rng)]);
    }
  }
  return out;
}

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  texts.push_back("");
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const auto forms = seed % 3 == 0   ? bench::LinkForms::kChannel1
                       : seed % 3 == 1 ? bench::LinkForms::kBoth
                                       : bench::LinkForms::kChannel2;
    texts.push_back(bench::MakePage(3000, 600, forms, seed).text);
  }
  std::mt19937 rng(20240601);
  for (int k = 0; k < 20; ++k) {
    texts.push_back(RandomText(rng));
  }
  return texts;
}

// Returns text with each double-byte character that our GBK table leaves
// undefined but the system's code page 936 maps (to a private-use character:
// the user-defined areas, and D7FA..D7FE, which the page generator's hanzi
// range reaches) replaced by a hanzi both know.
std::string WithTableGapsFilled(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!platform::IsLeadByte(static_cast<unsigned char>(text[i])) || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const std::string pair = text.substr(i++, 2);
    const bool gap = platform::Utf16Length(pair) == 2 && platform::AnsiToWide(pair).size() == 1;
    out += gap ? Gbk("啊") : pair;
  }
  return out;
}

// Returns text with its non-ASCII letters in upper or in lower case.
std::string WithNonAsciiIn(const std::string& text, bool upper) {
  std::u16string wide = platform::AnsiToWide(text);
  for (char16_t& c : wide) {
    if (c >= 0x80) {
      auto w = static_cast<wchar_t>(c);
      upper ? CharUpperBuffW(&w, 1) : CharLowerBuffW(&w, 1);
      c = static_cast<char16_t>(w);
    }
  }
  return platform::WideToAnsi(wide);
}

// A known difference: a rule of ours that the system's engine does not
// follow, and the change to a text that takes that one cause away.
struct KnownDifference {
  const char* name;
  // Returns the text without the cause, or the text itself when it has none.
  std::string (*without)(const PatternCase& c, const std::string& text);
};

const KnownDifference kKnownDifferences[] = {
    // The system's engine takes a CR as a line end: "." stops at it and, with
    // Multiline, "^" and "$" match next to it. Ours, as the program's engine,
    // takes only a line feed so.
    {"CR ends a line in the system's engine",
     [](const PatternCase&, const std::string& text) { return ReplaceByte(text, '\r', "\t"); }},
    // The system's code page 936 maps the user-defined areas and D7FA..D7FE to
    // private-use characters; our table (iconv's CP936) has no character
    // there, so each of the two bytes is a stray byte of one UTF-16 unit, and
    // "FirstIndex" and "Length" count one more.
    {"GBK pairs our table leaves undefined",
     [](const PatternCase&, const std::string& text) { return WithTableGapsFilled(text); }},
    // Ours folds case as Unicode does (Greek, Cyrillic, fullwidth Latin); the
    // system's engine folds only ASCII letters. The cause is gone when the
    // text's non-ASCII letters are all in the case the pattern names, upper or lower.
    {"IgnoreCase folds non-ASCII letters in ours",
     [](const PatternCase& c, const std::string& text) {
       return c.options.ignore_case ? WithNonAsciiIn(text, true) : text;
     }},
    {"IgnoreCase folds non-ASCII letters in ours",
     [](const PatternCase& c, const std::string& text) {
       return c.options.ignore_case ? WithNonAsciiIn(text, false) : text;
     }},
};

// Returns the names of the known differences that explain the disagreement
// on this case, joined by " + ": the fewest of them whose causes, taken away
// from the text, make the two engines agree. Empty when none do.
std::string Explain(const PatternCase& c, const std::string& pattern, const std::string& text,
                    const Outcome& ours, const Outcome& theirs) {
  if (c.refused_by_us) {
    return !ours.executed && theirs.executed ? "backreferences and lookaround refused (linear time)"
                                             : "";
  }
  constexpr unsigned kCount = std::size(kKnownDifferences);
  for (unsigned size = 1; size <= kCount; ++size) {
    for (unsigned set = 1; set < (1u << kCount); ++set) {
      if (static_cast<unsigned>(std::popcount(set)) != size) {
        continue;
      }
      std::string changed = text;
      std::string names;
      bool each_applies = true;
      for (unsigned k = 0; k < kCount && each_applies; ++k) {
        if ((set & (1u << k)) != 0) {
          std::string without = kKnownDifferences[k].without(c, changed);
          each_applies = without != changed;
          changed = std::move(without);
          names += (names.empty() ? "" : " + ") + std::string(kKnownDifferences[k].name);
        }
      }
      if (each_applies &&
          RunOurs(pattern, c.options, changed) == RunSystems(pattern, c.options, changed)) {
        return names;
      }
    }
  }
  return "";
}

TEST(RegExpDifferentialTest, OursAgreesWithTheSystemsEngine) {
  automation::InitializeThread();
  RegisterRegExpComponent();
  ASSERT_NE(CreateSystemObject("VBScript.RegExp"), nullptr) << "the system has no VBScript.RegExp";

  Tally tally("VBScript.RegExp");
  const std::vector<std::string> texts = Texts();
  for (const PatternCase& c : kPatterns) {
    const std::string pattern = Gbk(c.pattern);
    for (const std::string& text : texts) {
      const Outcome ours = RunOurs(pattern, c.options, text);
      const Outcome theirs = RunSystems(pattern, c.options, text);
      if (ours == theirs && !c.refused_by_us) {
        tally.Agreement();
        continue;
      }
      const std::string known = Explain(c, pattern, text, ours, theirs);
      if (!known.empty()) {
        tally.Named(known);
        continue;
      }
      tally.Unexplained();
      ADD_FAILURE() << "pattern " << c.pattern << " (IgnoreCase " << c.options.ignore_case
                    << ", Multiline " << c.options.multiline << ", Global " << c.options.global
                    << ")\ntext \"" << Shown(text, 400) << "\"\nours: " << Describe(ours, theirs)
                    << "\nsystem's: " << Describe(theirs, ours);
    }
  }
  tally.Print();
  EXPECT_EQ(tally.cases(), tally.agreements() + tally.named());
  automation::UninitializeThread();
}

// The pattern matcher reads the groups of our engine's matches straight from
// our match set, and those of any other engine by member name. Over the
// system's engine and over ours, on channel 2's rewritten page passed shared
// (a page on which the two engines agree), it must give the same count and
// the same groups, read alone or as pieces of a line.
TEST(RegExpDifferentialTest, ThePatternMatcherReadsTheSystemsEngineAsItReadsOurs) {
  automation::InitializeThread();
  ASSERT_NE(CreateSystemObject("VBScript.RegExp"), nullptr) << "the system has no VBScript.RegExp";
  const std::string pattern = "qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C";
  const platform::SharedText page = ReplacePairs(
      platform::SharedText(bench::MakePage(64 * 1024, 512, bench::LinkForms::kBoth).text), "//",
      "%2F%2F");
  const auto groups_of = [](const PatternMatcher& matcher) {
    std::vector<std::string> groups;
    for (std::int32_t i = 1; i <= matcher.MatchCount() + 1; ++i) {
      for (std::int32_t j = 1; j <= 4; ++j) {
        groups.push_back(matcher.SubMatchText(i, j));
        std::string scratch = "left from before";
        EXPECT_EQ(matcher.SubMatchPiece(i, j, scratch), groups.back()) << i << ", " << j;
      }
    }
    return groups;
  };
  {
    RegisterRegExpComponent();
    PatternMatcher ours;
    ASSERT_TRUE(ours.Search(pattern, page));
    automation::RegisterProgId("VBScript.RegExp",
                               [] { return CreateSystemObject("VBScript.RegExp"); });
    PatternMatcher systems;
    ASSERT_TRUE(systems.Search(pattern, page));
    RegisterRegExpComponent();
    EXPECT_GT(ours.MatchCount(), 0);
    EXPECT_EQ(systems.MatchCount(), ours.MatchCount());
    EXPECT_EQ(groups_of(systems), groups_of(ours));
  }
  automation::UninitializeThread();
}

}  // namespace
}  // namespace qvod::differential
