/*
 * Splits a pattern into the literals around its "(.*?)" groups, giving up on any other regex
 * syntax, and notes whether every literal is ASCII, so the chain can also be scanned in GBK bytes.
 */
#include "extract/literal_chain.h"

#include <algorithm>

namespace qvod::extract {

LiteralChain PlanLiteralChain(std::string_view p, bool ignore_case) {
  LiteralChain chain;
  chain.fold = ignore_case;
  // literals[0] starts empty and each "(.*?)" opens the next, so "a(.*?)b" gives {"a", "b"}.
  chain.literals.emplace_back();
  constexpr std::string_view kLazyGroup = "(.*?)";
  constexpr std::string_view kSpecial = "^$.|?*+()[]{}\\";
  for (std::size_t i = 0; i < p.size();) {
    if (p.substr(i, kLazyGroup.size()) == kLazyGroup) {
      chain.literals.emplace_back();
      i += kLazyGroup.size();
      continue;
    }
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) {
        return {};
      }
      c = p[i + 1];
      const auto u = static_cast<unsigned char>(c);
      // Only escaped punctuation stands for itself; a letter, digit or non-ASCII byte after a
      // backslash gives up the plan.
      if (u >= 0x80 || platform::IsAsciiLetter(u) || (c >= '0' && c <= '9')) {
        return {};
      }
      chain.literals.back() += c;
      i += 2;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n' || (u < 0x80 && kSpecial.find(c) != std::string_view::npos)) {
      return {};
    }
    if (u >= 0x80) {
      // Unicode case folding is RE2's business; a literal of one case is only exact.
      if (ignore_case) {
        return {};
      }
      // min keeps a cut-off UTF-8 sequence at the pattern's end within bounds.
      const std::size_t len = std::min(Utf8SeqLength(u), p.size() - i);
      chain.literals.back().append(p.substr(i, len));
      i += len;
      continue;
    }
    chain.literals.back() += c;
    ++i;
  }
  chain.usable = chain.literals.size() > 1;
  chain.ascii = std::all_of(chain.literals.begin(), chain.literals.end(), [](const std::string& l) {
    return std::all_of(l.begin(), l.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  });
  return chain;
}

}  // namespace qvod::extract
