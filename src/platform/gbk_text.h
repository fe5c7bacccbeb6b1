// The GBK text vocabulary: how the core steps through a text of GBK (code
// page 936) bytes, finds a literal in it and folds ASCII letter case.
//
// The scan rule of the core: a byte of 0x80 or above and the byte after it are
// one character, whatever that second byte is; any other byte is a character
// of its own. So a byte below 0x80 always ends a character, either alone or as
// the second byte of a pair, and whether a position starts a character
// depends only on the run of bytes of 0x80 or above right before it.
//
// Case folding touches ASCII letters only. The text conversions (LowerAscii,
// UpperAscii of a text) step over double-byte characters, so a second byte
// that happens to be a letter keeps its value. The comparisons (FoldedEqual,
// MatchesAt, LiteralFinder and the finds built on it) fold byte for byte: both
// sides are compared at the same character boundaries, and a letter byte is
// folded wherever it stands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvod::platform {

// Returns true when c is a lead byte by the scan rule of the core: any byte of
// 0x80 or above starts a double-byte character.
constexpr bool IsLeadByte(unsigned char c) { return c >= 0x80; }

// Returns the number of bytes (1 or 2) of the character whose first byte is c.
constexpr std::size_t CharLength(unsigned char c) { return IsLeadByte(c) ? 2 : 1; }

// Returns the start of the character after the one that starts at pos, at
// most text.size() (a lead byte that ends the text is a character of its own).
// Needs pos < text.size().
constexpr std::size_t NextChar(std::string_view text, std::size_t pos) {
  const std::size_t next = pos + CharLength(static_cast<unsigned char>(text[pos]));
  return next < text.size() ? next : text.size();
}

// Returns true when pos starts a character of text, given known, a character
// start at or before pos. Only the bytes from known to pos are read. Needs
// known <= pos <= text.size().
constexpr bool IsCharStart(std::string_view text, std::size_t known, std::size_t pos) {
  std::size_t run = 0;  // bytes of 0x80 or above right before pos, back to known
  while (pos - run > known && IsLeadByte(static_cast<unsigned char>(text[pos - run - 1]))) {
    ++run;
  }
  return run % 2 == 0;
}

// Returns true when c is an ASCII letter.
constexpr bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Returns c in lower case when it is an ASCII capital letter, else c.
constexpr unsigned char LowerAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
constexpr char LowerAscii(char c) {
  return static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
}

// Returns c in upper case when it is an ASCII small letter, else c.
constexpr unsigned char UpperAscii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
constexpr char UpperAscii(char c) {
  return static_cast<char>(UpperAscii(static_cast<unsigned char>(c)));
}

// Returns c with the case of an ASCII letter swapped, else c.
constexpr unsigned char OtherAsciiCase(unsigned char c) {
  return IsAsciiLetter(c) ? static_cast<unsigned char>(c ^ 0x20) : c;
}

// Returns text with its ASCII letters in lower case; the second byte of a
// double-byte character is left as it is.
std::string LowerAscii(std::string text);

// Returns text with its ASCII letters in upper case; the second byte of a
// double-byte character is left as it is.
std::string UpperAscii(std::string text);

// Returns true when needle stands in text at pos: byte for byte, or with ASCII
// letters folded when fold is set. False when it does not fit before the end.
inline bool MatchesAt(std::string_view text, std::size_t pos, std::string_view needle, bool fold) {
  if (pos > text.size() || text.size() - pos < needle.size()) {
    return false;
  }
  for (std::size_t k = 0; k < needle.size(); ++k) {
    const auto a = static_cast<unsigned char>(text[pos + k]);
    const auto b = static_cast<unsigned char>(needle[k]);
    if (a != b && !(fold && LowerAscii(a) == LowerAscii(b))) {
      return false;
    }
  }
  return true;
}

// Returns true when a and b are the same bytes once ASCII letters are folded.
inline bool FoldedEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && MatchesAt(a, 0, b, true);
}

// Orders texts by their bytes with ASCII letters folded, as a key order for
// names looked up without regard to case: two texts are equivalent exactly
// when they are FoldedEqual.
struct FoldedLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Returns the first position at or after from where needle stands in text (as
// MatchesAt) and that starts a character of the scan that begins at from; npos
// when there is none or when needle is empty. from is taken as a character
// start. Linear in the size of text.
std::size_t FindAtCharStart(std::string_view text, std::string_view needle, bool fold,
                            std::size_t from = 0);

// One byte of a literal as sixteen positions at a time compare with it: the
// byte itself, or either case of an ASCII letter when letters are folded. A
// letter's two cases differ only in the bit 0x20, so a text byte with that bit
// set is one of them exactly when it equals the small letter: one comparison
// instead of two and their union, which keeps a scan of many megabytes near
// the speed of the memory.
class FoldedByte {
 public:
  FoldedByte() = default;
  FoldedByte(unsigned char c, bool fold) {
    const bool letter = fold && IsAsciiLetter(c);
    set_ = letter ? 0x20 : 0x00;
    byte_ = letter ? LowerAscii(c) : c;
  }

#if defined(__SSE2__)
  // The comparison in sixteen lanes; made once before a loop, so that its
  // constants stay in registers.
  struct Lanes {
    __m128i set;
    __m128i byte;
    // Returns 0xFF in each byte of v that matches, 0x00 in the others.
    __m128i Matches(__m128i v) const { return _mm_cmpeq_epi8(_mm_or_si128(v, set), byte); }
  };
  Lanes Wide() const {
    return {_mm_set1_epi8(static_cast<char>(set_)), _mm_set1_epi8(static_cast<char>(byte_))};
  }
#endif

 private:
  unsigned char set_ = 0;   // the bit that a fold sets in the text byte before comparing
  unsigned char byte_ = 0;  // the byte compared with
};

// Finds a short literal in bytes, sixteen positions at a time where SSE2 is
// available, optionally with ASCII letters folded. It looks at bytes only: a
// position it reports may lie inside a double-byte character (FindAtCharStart
// adds that check).
class LiteralFinder {
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // literal must outlive the finder.
  LiteralFinder(std::string_view literal, bool fold)
      : literal_(reinterpret_cast<const unsigned char*>(literal.data())),
        m_(literal.size()),
        fold_(fold) {
    const unsigned char first = m_ > 0 ? literal_[0] : 0;
    const unsigned char second = m_ > 1 ? literal_[1] : 0;
    a_[0] = first;
    a_[1] = fold ? OtherAsciiCase(first) : first;
    b_[0] = second;
    b_[1] = fold ? OtherAsciiCase(second) : second;
    first_ = FoldedByte(first, fold);
    second_ = FoldedByte(second, fold);
  }

  // Returns the size of the literal in bytes.
  std::size_t size() const { return m_; }

  // Returns true when the literal occurs at s.
  bool At(const unsigned char* s) const {
    for (std::size_t k = 0; k < m_; ++k) {
      if (s[k] != literal_[k] && !(fold_ && LowerAscii(s[k]) == LowerAscii(literal_[k]))) {
        return false;
      }
    }
    return true;
  }

  // Returns the first position p in [from, end - size] where the literal
  // occurs in s, or kNotFound. An empty literal occurs at from.
  std::size_t Find(const unsigned char* s, std::size_t from, std::size_t end) const {
    if (end < from || end - from < m_) {
      return kNotFound;
    }
    if (m_ == 0) {
      return from;
    }
    const std::size_t last = end - m_;  // the last position where the literal fits
    std::size_t i = from;
    while (i <= last) {
      const std::size_t c = Candidate(s, i, last);
      if (c > last) {
        return kNotFound;
      }
      if (At(s + c)) {
        return c;
      }
      i = c + 1;
    }
    return kNotFound;
  }

 private:
  // Returns the first position in [i, last] whose byte matches the literal's
  // first byte and, for literals of two bytes or more, whose next byte matches
  // its second; last + 1 when there is none. Needs last + m_ <= size of s.
  std::size_t Candidate(const unsigned char* s, std::size_t i, std::size_t last) const {
    const bool pair = m_ >= 2;
#if defined(__SSE2__)
    // Sixteen positions at a time, while all the bytes read lie before last + m_.
    if (last + m_ >= 17) {
      const std::size_t stop = last + m_ - (pair ? 17 : 16);
      const FoldedByte::Lanes first = first_.Wide();
      const FoldedByte::Lanes second = second_.Wide();
      for (; i <= stop; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i hit = first.Matches(v);
        if (pair) {
          const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
          hit = _mm_and_si128(hit, second.Matches(w));
        }
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
          const std::size_t c =
              i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
          return c <= last ? c : last + 1;
        }
      }
    }
#endif
    for (; i <= last; ++i) {
      if ((s[i] == a_[0] || s[i] == a_[1]) && (!pair || s[i + 1] == b_[0] || s[i + 1] == b_[1])) {
        return i;
      }
    }
    return last + 1;
  }

  const unsigned char* literal_;
  std::size_t m_;
  bool fold_;
  unsigned char a_[2];
  unsigned char b_[2];
  FoldedByte first_;
  FoldedByte second_;
};

// Candidates for several literals at once (up to kMaxLiterals): positions
// where any of them could start, judged by its first two bytes as
// LiteralFinder judges them. Like LiteralFinder it looks at bytes only.
class MultiCandidateFinder {
 public:
  static constexpr std::size_t kMaxLiterals = 5;

  // Adds a literal of one byte or more; at most kMaxLiterals in all.
  void Add(std::string_view literal, bool fold) {
    Entry& e = entries_[count_++];
    const auto first = static_cast<unsigned char>(literal[0]);
    const auto second = static_cast<unsigned char>(literal.size() > 1 ? literal[1] : 0);
    e.pair = literal.size() > 1;
    e.a[0] = first;
    e.a[1] = fold ? OtherAsciiCase(first) : first;
    e.b[0] = second;
    e.b[1] = fold ? OtherAsciiCase(second) : second;
    e.first = FoldedByte(first, fold);
    e.second = FoldedByte(second, fold);
  }

  // Returns the first position in [i, n) that may start one of the literals,
  // or n. Calls go left to right over one text: the candidates of the last
  // block of sixteen are kept, so a dense block is tested once.
  std::size_t Next(const unsigned char* s, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    if (i >= block_ && i < block_ + 16) {
      const unsigned rest = i - block_ == 0 ? mask_ : mask_ & (~0u << (i - block_));
      if (rest != 0) {
        return block_ + static_cast<std::size_t>(__builtin_ctz(rest));
      }
      i = block_ + 16;
    }
    // The number of literals is made a constant, so that the comparison
    // values stay in registers.
    switch (count_) {
      case 1:
        i = Scan<1>(s, i, n);
        break;
      case 2:
        i = Scan<2>(s, i, n);
        break;
      case 3:
        i = Scan<3>(s, i, n);
        break;
      case 4:
        i = Scan<4>(s, i, n);
        break;
      default:
        i = Scan<5>(s, i, n);
        break;
    }
    if (i >= block_ && i < block_ + 16 && mask_ != 0) {
      return i;
    }
#endif
    for (; i < n; ++i) {
      for (std::size_t k = 0; k < count_; ++k) {
        const Entry& e = entries_[k];
        if ((s[i] == e.a[0] || s[i] == e.a[1]) &&
            (!e.pair || (i + 1 < n && (s[i + 1] == e.b[0] || s[i + 1] == e.b[1])))) {
          return i;
        }
      }
    }
    return n;
  }

 private:
#if defined(__SSE2__)
  // Returns the first candidate among the positions tested sixteen at a time,
  // or the position where the bytewise tail begins.
  template <std::size_t N>
  std::size_t Scan(const unsigned char* s, std::size_t i, std::size_t n) {
    if (n < 17) {
      return i;
    }
    FoldedByte::Lanes first[N];
    FoldedByte::Lanes second[N];
    bool pair[N];
    for (std::size_t k = 0; k < N; ++k) {
      first[k] = entries_[k].first.Wide();
      second[k] = entries_[k].second.Wide();
      pair[k] = entries_[k].pair;
    }
    for (; i <= n - 17; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
      __m128i any = _mm_setzero_si128();
      for (std::size_t k = 0; k < N; ++k) {
        // A literal of one byte accepts any next byte.
        const __m128i hit = pair[k] ? _mm_and_si128(first[k].Matches(v), second[k].Matches(w))
                                    : first[k].Matches(v);
        any = _mm_or_si128(any, hit);
      }
      const int mask = _mm_movemask_epi8(any);
      if (mask != 0) {
        block_ = i;
        mask_ = static_cast<unsigned>(mask);
        return i + static_cast<std::size_t>(__builtin_ctz(mask_));
      }
    }
    return i;
  }
#endif

  std::size_t block_ = static_cast<std::size_t>(-1) - 16;  // the block whose candidates are kept
  unsigned mask_ = 0;                                      // one bit per candidate in it

  struct Entry {
    bool pair = false;
    unsigned char a[2] = {};
    unsigned char b[2] = {};
    FoldedByte first;
    FoldedByte second;
  };

  Entry entries_[kMaxLiterals];
  std::size_t count_ = 0;
};

}  // namespace qvod::platform
