/*
 * Rewrites ECMAScript regular-expression syntax into RE2 syntax one escape at a time, then
 * compiles the result. TranslatePattern walks the pattern once, tracking only whether it is inside
 * a bracket class. Each escape is either copied as RE2 spells it or rewritten. CompilePattern
 * applies the translation, adds the multiline flag as an inline group, and builds the RE2 program
 * with fixed options.
 */
#include "extract/pattern_translation.h"

#include <re2/re2.h>

#include <cstdint>

#include "platform/gbk_text.h"

namespace qvod::extract {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string TranslatePattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  // Set by an unescaped "[" and cleared by the next unescaped "]". Escaped brackets are consumed
  // below together with their backslash, so they never toggle it.
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '[' && !in_class) {
      in_class = true;
    } else if (c == ']' && in_class) {
      in_class = false;
    }
    // A lone backslash at the very end is copied as is.
    if (c != '\\' || i + 1 >= p.size()) {
      out.push_back(c);
      continue;
    }
    // i now points at the escaped character; each case below advances past any further characters
    // it consumes.
    const char e = p[++i];
    switch (e) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
      case 't':
      case 'n':
      case 'r':
      case 'f':
      case 'v':
        out += '\\';
        out += e;
        break;
      case 'b':
      case 'B':
        if (in_class && e == 'b') {
          out += "\\x08";  // a backspace inside a class
        } else {
          out += '\\';
          out += e;
        }
        break;
      case 'u':
        if (i + 4 < p.size() && IsHex(p[i + 1]) && IsHex(p[i + 2]) && IsHex(p[i + 3]) &&
            IsHex(p[i + 4])) {
          out += "\\x{";
          out.append(p.substr(i + 1, 4));
          out += '}';
          i += 4;
        } else {
          out += 'u';
        }
        break;
      case 'x':
        // Two hex digits are kept as "\x" plus the digits; with fewer, the escape gives the plain
        // letter x.
        if (i + 2 < p.size() && IsHex(p[i + 1]) && IsHex(p[i + 2])) {
          out += "\\x";
          out.append(p.substr(i + 1, 2));
          i += 2;
        } else {
          out += 'x';
        }
        break;
      case 'c':
        if (i + 1 < p.size() && platform::IsAsciiLetter(static_cast<unsigned char>(p[i + 1]))) {
          // Masking the letter to its low five bits gives the same control code for either case:
          // "\cJ" and "\cj" both give 0x0A, written as "\x0A".
          const int code = (p[i + 1] & 0x1F);
          const char digits[] = "0123456789ABCDEF";
          out += "\\x";
          out += digits[code >> 4];
          out += digits[code & 0xF];
          ++i;
        } else {
          // Without a following letter, the backslash is kept as a literal character, followed by
          // c.
          out += "\\\\c";
        }
        break;
      case '0':
        if (i + 1 < p.size() && p[i + 1] >= '0' && p[i + 1] <= '9') {
          out += "\\0";  // an octal escape; RE2 reads it the same way
        } else {
          out += "\\x00";
        }
        break;
      default:
        if (platform::IsAsciiLetter(static_cast<unsigned char>(e))) {
          out += e;
        } else if (static_cast<unsigned char>(e) >= 0x80) {
          out += e;  // RE2 rejects an escaped non-ASCII character; it stands for itself
        } else {
          out += '\\';  // punctuation, and \1..\9, which RE2 rejects as it has no backreferences
          out += e;
        }
        break;
    }
  }
  return out;
}

std::unique_ptr<re2::RE2> CompilePattern(std::string_view pattern, bool ignore_case,
                                         bool multiline) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(!ignore_case);
  options.set_log_errors(false);
  options.set_dot_nl(false);
  // Room for the DFA on whole pages, so that it never gives up for the slow NFA.
  options.set_max_mem(int64_t{64} << 20);
  std::string translated = TranslatePattern(pattern);
  if (multiline) {
    // The inline flag makes "^" and "$" match at line feeds, so "^a$" becomes "(?m)^a$".
    translated.insert(0, "(?m)");
  }
  auto re = std::make_unique<RE2>(translated, options);
  if (!re->ok()) {
    return nullptr;
  }
  return re;
}

}  // namespace qvod::extract
