// Our ScriptUnescape against the system's script control
// ("MSScriptControl.ScriptControl", Wine's msscript.ocx, through the COM
// backend) driven the way the program once drove it: Language "JavaScript",
// AddCode of a function uncompile that returns unescape of its argument, then
// Eval of "uncompile('" + the text, escaped as a string literal + "')".
// Texts: random mixes of every escape form, broken escapes, apostrophes,
// backslashes, line breaks, Chinese and characters GBK lacks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "differential.h"
#include "extract/text_helpers.h"
#include "test_support.h"

namespace qvod::differential {
namespace {

using automation::CreateSystemObject;
using automation::ObjectSlot;
using qvod::testing::Gbk;

constexpr char kUncompile[] =
    "function uncompile(so)\r\n{\r\n \r\nsource = unescape(so);\r\n  return source;\r\n}";

// Returns text as the body of a single-quoted script string literal.
std::string Literal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Returns the system's unescape of text, a fresh script control for each
// call; ok is false when the control could not be made or set up.
std::string SystemsUnescape(const std::string& text, bool& ok) {
  ObjectSlot control(CreateSystemObject("MSScriptControl.ScriptControl"));
  ok = !control.IsEmpty() && control.Put("Language", "JavaScript");
  control.Call("AddCode", {kUncompile});
  return control.CallText("Eval", {"uncompile('" + Literal(text) + "')"});
}

std::string RandomText(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "%41",    "%7c",    "%7C",    "%3A",    "%20",    "%e5",    "%BD",    "%B1",    "%A9",
      "%B7",    "%80",    "%FF",    "%00",    "%u5F71", "%u97f3", "%u00E9", "%u20AC", "%uD800",
      "%uDC00", "%u3000", "%uFF01", "%u00b7", "%u0000", "%",      "%%41",   "%z",     "%4",
      "%4g",    "%u12",   "%u12G4", "%U5F71", "%u",     "'",      "\\",     "\\'",    "\r",
      "\n",     "\r\n",   "\"",     "影音",   "电影",   "·",      ".rmvb",  "a",      "qvod://",
      "|",      "$",      " ",      "\t",     "é",      "€",      "ａ",     "αβ",
  };
  std::uniform_int_distribution<int> pieces(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 24);
  std::string out;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    out += Gbk(kPieces[pieces(rng)]);
  }
  return out;
}

TEST(UnescapeDifferentialTest, OursAgreesWithTheSystemsScriptControl) {
  automation::InitializeThread();
  bool ok = false;
  ASSERT_EQ(SystemsUnescape("%u5F71%u97F3", ok), Gbk("影音"));
  ASSERT_TRUE(ok) << "the system has no usable MSScriptControl.ScriptControl";

  std::vector<std::string> texts = {
      "",
      Gbk("%u5F71%u97F3.rmvb"),
      "a%20b",
      "%E5%BD%B1",
      "100%",
      "%zz",
      "%u12",
      "it's",
      "back\\slash",
      "CR\rLF\n",
      "%u00E9",
      "%u20AC",
      "%uD800",
      "%uD83D%uDE00",
  };
  std::mt19937 rng(7321);
  for (int k = 0; k < 400; ++k) {
    texts.push_back(RandomText(rng));
  }

  Tally tally("ScriptUnescape");
  for (const std::string& text : texts) {
    const std::string ours = ScriptUnescape(text);
    const std::string theirs = SystemsUnescape(text, ok);
    ASSERT_TRUE(ok);
    if (ours == theirs) {
      tally.Agreement();
      continue;
    }
    tally.Unexplained();
    ADD_FAILURE() << "text \"" << Shown(text) << "\"\nours:     \"" << Shown(ours)
                  << "\"\nsystem's: \"" << Shown(theirs) << "\"";
  }
  tally.Print();
  EXPECT_EQ(tally.cases(), tally.agreements() + tally.named());
  automation::UninitializeThread();
}

}  // namespace
}  // namespace qvod::differential
