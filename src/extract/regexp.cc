/*
 * Implements the "VBScript.RegExp" automation component on RE2. RegExpEngine holds the Pattern,
 * IgnoreCase, Multiline and Global properties set through put calls. It compiles them lazily into
 * a shared program that any successful put discards, and it answers Execute, Replace and Test.
 * Execute stores its results in a match set and returns that set wrapped as a match collection
 * object. Replace rebuilds the text in UTF-8 and expands ECMAScript replacement tokens through
 * ExpandReplacement. Texts arrive and leave in GBK; MatchSet::FindsInGbk decides whether the
 * search runs on the GBK page itself or on a UTF-8 copy.
 */
#include "extract/regexp.h"

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/automation.h"
#include "extract/match_set.h"
#include "extract/regexp_objects.h"
#include "platform/codepage.h"

namespace qvod {
namespace {

using automation::CallKind;
using automation::MemberIs;
using automation::Object;
using automation::ObjectRef;
using automation::Variant;
using extract::Compile;
using extract::Compiled;
using extract::ForEachMatch;
using extract::kMaxText;
using extract::MakeMatchCollection;
using extract::MatchSet;

// Returns the text an argument holds, read in place when it is a text (a page
// is not copied for the call), else converted into scratch; null when it is no text.
const std::string* TextArg(const Variant& arg, std::string& scratch) {
  if (const std::string* text = arg.Text()) {
    return text;
  }
  return arg.ToText(scratch) ? &scratch : nullptr;
}

// Appends the expansion of an ECMAScript replacement text for one match.
void ExpandReplacement(std::string_view replacement, std::string_view text,
                       std::span<const re2::StringPiece> sub, std::string& out) {
  // sub[0] is the whole match, so a pattern with three groups gives sub.size() of 4 and groups of
  // 3.
  const int groups = static_cast<int>(sub.size()) - 1;
  const auto piece = [&](const re2::StringPiece& s) {
    // A group that took no part in the match has a null piece and expands to nothing.
    if (s.data() != nullptr) {
      out.append(s.data(), s.size());
    }
  };
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    // A "$" at the very end is copied literally.
    if (c != '$' || i + 1 >= replacement.size()) {
      out.push_back(c);
      continue;
    }
    const char d = replacement[i + 1];
    // The offset of the match in text, needed for "$`" and "$'"; sub[0] has to point into text.
    const std::size_t begin = static_cast<std::size_t>(sub[0].data() - text.data());
    if (d == '$') {
      out.push_back('$');
      ++i;
    } else if (d == '&') {
      piece(sub[0]);
      ++i;
    } else if (d == '`') {
      out.append(text.substr(0, begin));
      ++i;
    } else if (d == '\'') {
      out.append(text.substr(begin + sub[0].size()));
      ++i;
    } else if (d >= '0' && d <= '9') {
      int n = d - '0';
      std::size_t used = 1;
      // Two digits are taken only when they name an existing group. With 12 groups "$12" gives
      // group 12; with 3 groups it gives group 1 followed by a literal 2.
      if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
        const int two = n * 10 + (replacement[i + 2] - '0');
        if (two >= 1 && two <= groups) {
          n = two;
          used = 2;
        }
      }
      if (n >= 1 && n <= groups) {
        piece(sub[static_cast<std::size_t>(n)]);
        i += used;
      } else {
        // A group number out of range, "$0" among them, leaves the "$" literal; the digit is
        // copied on the next pass.
        out.push_back('$');
      }
    } else {
      out.push_back('$');
    }
  }
}

class RegExpEngine final : public Object {
 public:
  bool Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
              Variant& result) override {
    // Every put goes to Put, whatever the member.
    if (kind == CallKind::kPut) {
      return Put(member, args);
    }
    // Property reads take no argument.
    if (kind == CallKind::kGet && args.empty()) {
      if (MemberIs(member, "IgnoreCase")) {
        result = Variant(ignore_case_);
      } else if (MemberIs(member, "Multiline")) {
        result = Variant(multiline_);
      } else if (MemberIs(member, "Global")) {
        result = Variant(global_);
      } else if (MemberIs(member, "Pattern")) {
        result = Variant(pattern_);
      } else {
        return false;
      }
      return true;
    }
    if (kind != CallKind::kMethod) {
      return false;
    }
    std::string scratch;
    std::string scratch2;
    // The first argument is read before the method is chosen; if it is not text, every method
    // fails.
    const std::string* text = args.size() >= 1 ? TextArg(args[0], scratch) : nullptr;
    if (MemberIs(member, "Execute") && args.size() == 1 && text != nullptr) {
      // Set when the caller passed a shared page, which lets the search keep the page without a
      // copy.
      const auto* shared = std::get_if<platform::SharedText>(&args[0].value());
      return Execute(*text, shared, result);
    }
    if (MemberIs(member, "Replace") && args.size() == 2 && text != nullptr) {
      const std::string* replacement = TextArg(args[1], scratch2);
      return replacement != nullptr && Replace(*text, *replacement, result);
    }
    if (MemberIs(member, "Test") && args.size() == 1 && text != nullptr) {
      const auto compiled = Program();
      if (!compiled) {
        return false;
      }
      // Test converts the whole text to UTF-8 and asks whether it matches anywhere.
      result = Variant(RE2::PartialMatch(platform::GbkToUtf8(*text), *compiled->re));
      return true;
    }
    return false;
  }

 private:
  // Pattern accepts any value convertible to text; the three flags accept any value convertible to
  // a boolean. A successful put discards the compiled program, so the next method recompiles with
  // the new settings. A failed conversion or an unknown member leaves the properties and the
  // program as they were.
  bool Put(std::string_view member, std::span<const Variant> args) {
    if (args.size() != 1) {
      return false;
    }
    bool flag = false;
    if (MemberIs(member, "Pattern")) {
      std::string pattern;
      if (!args[0].ToText(pattern)) {
        return false;
      }
      pattern_ = std::move(pattern);
    } else if (!args[0].ToBool(flag)) {
      return false;
    } else if (MemberIs(member, "IgnoreCase")) {
      ignore_case_ = flag;
    } else if (MemberIs(member, "Multiline")) {
      multiline_ = flag;
    } else if (MemberIs(member, "Global")) {
      global_ = flag;
    } else {
      return false;
    }
    compiled_.reset();
    return true;
  }

  // A null result is not cached, so each later call tries to compile again.
  std::shared_ptr<const Compiled> Program() {
    if (!compiled_) {
      compiled_ = Compile(pattern_, ignore_case_, multiline_);
    }
    return compiled_;
  }

  // Runs the search over text, which shared holds when the text came shared.
  bool Execute(const std::string& text, const platform::SharedText* shared, Variant& result) {
    auto compiled = Program();
    if (!compiled) {
      return false;
    }
    // In this branch the set holds no text of its own and is given an empty string.
    if (MatchSet::FindsInGbk(*compiled)) {
      // No converted copy of the page is made, and of a shared page no copy at all.
      if (text.size() > kMaxText) {
        return false;
      }
      auto set = std::make_shared<MatchSet>(std::string(), std::move(compiled));
      if (shared != nullptr) {
        set->FindInSharedGbk(*shared, global_);
      } else {
        set->FindInGbk(text, global_);
      }
      // The collection shares ownership of the set, so its matches stay readable after the engine
      // is released or given a new pattern.
      result.value() = MakeMatchCollection(std::move(set));
      return true;
    }
    std::string converted = platform::GbkToUtf8(text);
    if (converted.size() > kMaxText) {
      return false;
    }
    auto set = std::make_shared<MatchSet>(std::move(converted), std::move(compiled));
    set->Find(global_);
    result.value() = MakeMatchCollection(std::move(set));
    return true;
  }

  bool Replace(const std::string& text_gbk, const std::string& replacement_gbk, Variant& result) {
    const auto compiled = Program();
    if (!compiled) {
      return false;
    }
    const std::string text = platform::GbkToUtf8(text_gbk);
    const std::string replacement = platform::GbkToUtf8(replacement_gbk);
    // One piece for each group plus one for the whole match.
    std::vector<re2::StringPiece> sub(static_cast<std::size_t>(compiled->groups) + 1);
    std::string out;
    out.reserve(text.size());
    // End of the part of text already copied; the text between matches is appended unchanged.
    std::size_t copied_to = 0;
    ForEachMatch(*compiled->re, text, global_, static_cast<int>(sub.size()), sub.data(),
                 [&](std::size_t begin, std::size_t end) {
                   out.append(text, copied_to, begin - copied_to);
                   ExpandReplacement(replacement, text, sub, out);
                   copied_to = end;
                 });
    out.append(text, copied_to, std::string::npos);
    // The result is converted back to GBK, as are all texts the component returns.
    result = Variant(platform::Utf8ToGbk(out));
    return true;
  }

  bool ignore_case_ = false;
  bool multiline_ = false;
  bool global_ = false;
  std::string pattern_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace

void RegisterRegExpComponent() {
  // Each creation under this ProgId makes an independent engine with its own properties and
  // program.
  automation::RegisterProgId("VBScript.RegExp", [] { return std::make_shared<RegExpEngine>(); });
}

}  // namespace qvod
