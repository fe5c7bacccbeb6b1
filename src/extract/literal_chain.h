// Patterns of the shape L0(.*?)L1(.*?)L2... where every Lk is a plain literal:
// such a pattern is matched, groups and all, by searching for the literals
// rather than by running RE2, whose per-match passes cost far more on pages
// with many links. Private to src/extract.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/utf8_text.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "platform/gbk_text.h"

namespace qvod::extract {

// The plan of a literal chain.
struct LiteralChain {
  bool usable = false;                // the pattern is a chain of two literals or more
  bool fold = false;                  // compare ASCII letters without regard to case
  bool ascii = false;                 // every literal is ASCII, the same bytes in GBK and UTF-8
  std::vector<std::string> literals;  // literals[0] before group 1, literals[k] after group k
};

// Returns the chain plan of pattern (ECMAScript syntax, as UTF-8): usable when
// the pattern is literals joined by "(.*?)", with at least one such group.
// A literal may hold escaped punctuation; any other escape, special character
// or line feed makes the plan unusable, and so does a non-ASCII character
// when ignore_case is set (Unicode case folding is RE2's business).
LiteralChain PlanLiteralChain(std::string_view pattern, bool ignore_case);

// A group's byte range in the scanned text.
struct ChainGroup {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where a literal of a chain may start in the UTF-8 form of a text: at any
// position where its bytes stand, as a literal of whole UTF-8 characters
// cannot stand anywhere but at a character start. Counts the UTF-16 units
// before a match as the scan goes.
class Utf8Starts {
 public:
  explicit Utf8Starts(std::string_view text) : text_(text) {}

  // Returns true: every occurrence starts a character.
  static constexpr bool At(std::size_t) { return true; }

  // Returns the UTF-16 units of the text before p. Positions asked never decrease.
  std::size_t UnitsBefore(std::size_t p) {
    units_ += Utf16Units(text_.substr(counted_to_, p - counted_to_));
    counted_to_ = p;
    return units_;
  }

 private:
  std::string_view text_;
  std::size_t counted_to_ = 0;
  std::size_t units_ = 0;
};

// Where a literal of a chain may start in a GBK text: only at the start of a
// character, as a byte that is the second half of a double-byte character is
// no ASCII character though its value may be one. A cursor decodes the text
// from its start, and counts the UTF-16 units, as the positions asked move
// forward, so checking every occurrence costs one pass over the text.
class GbkStarts {
 public:
  explicit GbkStarts(std::string_view text) : text_(text) {}

  // Returns true when p starts a character. Positions asked never decrease.
  bool At(std::size_t p) {
    if (p > cursor_) {
      std::size_t end = p;
      units_ += platform::Utf16LengthUpTo(text_, cursor_, p, end);
      cursor_ = end;
    }
    return cursor_ == p;
  }

  // Returns the UTF-16 units of the text before p, the last position At accepted.
  std::size_t UnitsBefore(std::size_t) const { return units_; }

 private:
  std::string_view text_;
  std::size_t cursor_ = 0;  // a character start; every position asked lies at or after it
  std::size_t units_ = 0;   // the UTF-16 units before cursor_
};

// Where a literal of a chain may start in a GBK text, as GbkStarts decides it,
// but without decoding the text from its start: no second byte of a
// double-byte character is below 0x40, so a byte below 0x40 is a character of
// its own and decoding may begin right after the last such byte before the
// position asked. Positions asked never decrease, and no byte is looked at
// more than twice, so checking every occurrence stays linear. Counts no
// UTF-16 units: UnitsBefore is always 0, for a caller that counts them itself
// when they are asked for.
class GbkStartsNearby {
 public:
  explicit GbkStartsNearby(std::string_view text) : text_(text) {}

  // Returns true when p starts a character. Positions asked never decrease.
  bool At(std::size_t p) {
    if (p > cursor_) {
      const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
      std::size_t from = p;
      while (from > cursor_ && s[from - 1] >= 0x40) {
        --from;
      }
      std::size_t end = from;
      platform::Utf16LengthUpTo(text_, from, p, end);
      cursor_ = end;
    }
    return cursor_ == p;
  }

  static constexpr std::size_t UnitsBefore(std::size_t) { return 0; }

 private:
  std::string_view text_;
  std::size_t cursor_ = 0;  // a character start; every position asked lies at or after it
};

// Finds the matches of a usable chain in text, left to right, where a literal
// may start wherever starts.At allows (Utf8Starts, GbkStarts or GbkStartsNearby), and calls
// on_match(begin, end, units_before, groups) for each: its byte range, the
// UTF-16 units before it, and the range of each lazy group. With global
// unset it stops after the first.
//
// The leftmost match starts at the first occurrence of L0 from which the chain
// of first occurrences of L1, L2, ... completes before the line ends ("." does
// not match a line feed), and its lazy groups are the texts between those
// occurrences. When the chain from one occurrence of L0 fails, so does the
// chain from any later one on the same line, as its occurrences can only lie
// further right; so the scan goes on at the next line and stays linear on any
// text.
template <typename Starts, typename OnMatch>
void ScanChain(std::string_view text, const LiteralChain& chain, bool global, Starts& starts,
               OnMatch on_match) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::vector<platform::LiteralFinder> finders;
  finders.reserve(chain.literals.size());
  for (const std::string& literal : chain.literals) {
    finders.emplace_back(literal, chain.fold);
  }
  // Returns the first occurrence of literal k in [from, end) where a literal may start.
  const auto find = [&](std::size_t k, std::size_t from, std::size_t end) {
    for (;;) {
      const std::size_t at = finders[k].Find(s, from, end);
      if (at == platform::LiteralFinder::kNotFound || starts.At(at)) {
        return at;
      }
      from = at + 1;
    }
  };

  const std::size_t g = finders.size() - 1;
  std::vector<ChainGroup> groups(g);
  std::size_t line_end = 0;  // the first line feed at or after the last start tried, or n
  bool line_known = false;
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t p = find(0, pos, n);
    if (p == platform::LiteralFinder::kNotFound) {
      break;
    }
    const std::size_t units_before = starts.UnitsBefore(p);
    if (!line_known || line_end < p) {
      line_end = std::min(platform::FindByte(text, '\n', p), n);
      line_known = true;
    }
    std::size_t q = p + finders[0].size();
    bool complete = true;
    for (std::size_t k = 1; k <= g; ++k) {
      const std::size_t at = find(k, q, line_end);
      if (at == platform::LiteralFinder::kNotFound) {
        complete = false;
        break;
      }
      groups[k - 1] = {q, at};
      q = at + finders[k].size();
    }
    if (!complete) {
      pos = line_end + 1;
      continue;
    }
    on_match(p, q, units_before, std::span<const ChainGroup>(groups));
    if (!global) {
      break;
    }
    pos = q;
  }
}

}  // namespace qvod::extract
