// Moving and finding bytes in texts of many megabytes, where the C library's
// own functions are not what they are on Linux. A rewrite moves the text
// between occurrences piece by piece: on a page of links, hundreds of
// thousands of pieces of a few bytes to a few kilobytes, so what decides the
// speed is a move's fixed cost. glibc's memmove costs a few nanoseconds
// whatever the size, and beats the moves below from kLibraryMoveFrom bytes
// on. msvcrt's, as Wine has it (the Windows build runs on it in testing),
// aligns and finishes each move with string instructions (movsb, movsw,
// movsl) that cost more than its vector loop on moves of up to a few
// kilobytes, and its memchr steps a byte at a time. So the Windows build
// makes every move and every search for a byte itself, sixteen bytes at a
// time (SSE2, which the build requires).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvod::platform {

namespace bytes_detail {

// Whether the C library's memmove and memchr are the ones to use.
#if defined(_WIN32)
inline constexpr bool kFastCLibrary = false;
#else
inline constexpr bool kFastCLibrary = true;
#endif
// Where the C library moves faster than MoveBytes, when it is the one to use.
inline constexpr std::size_t kLibraryMoveFrom = 256;

// Sixteen bytes, moved with one load and one store (SSE2 where available).
struct Block16 {
  unsigned char bytes[16];
};

template <typename T>
inline T Load(const char* s) {
  T v;
  std::memcpy(&v, s, sizeof v);
  return v;
}

template <typename T>
inline void Store(char* d, const T& v) {
  std::memcpy(d, &v, sizeof v);
}

// Moves 64 bytes as four blocks of sixteen, all loaded before any is stored.
inline void Move64(char* d, const char* s) {
  const auto b0 = Load<Block16>(s);
  const auto b1 = Load<Block16>(s + 16);
  const auto b2 = Load<Block16>(s + 32);
  const auto b3 = Load<Block16>(s + 48);
  Store(d, b0);
  Store(d + 16, b1);
  Store(d + 32, b2);
  Store(d + 48, b3);
}

}  // namespace bytes_detail

// Moves n bytes from s to d as memmove does: the two ranges may overlap. Every
// source byte is loaded before a store can overwrite it: the first and last
// sixteen bytes are loaded first, and the blocks between go front to back
// when d lies before s, back to front when after. A block of 64 is loaded
// whole before it is stored, and its stores reach no byte of the source that
// is still to be loaded, as each store lies behind its own load in the
// direction of the move.
inline void MoveBytes(char* d, const char* s, std::size_t n) {
  using namespace bytes_detail;
  if (kFastCLibrary && n >= kLibraryMoveFrom) {
    std::memmove(d, s, n);
  } else if (n > 16) {
    const auto head = Load<Block16>(s);
    const auto tail = Load<Block16>(s + n - 16);
    if (std::less<const char*>()(d, s)) {  // a total order, even for unrelated ranges
      std::size_t i = 16;
      for (; i + 64 + 16 < n; i += 64) {
        Move64(d + i, s + i);
      }
      for (; i + 16 < n; i += 16) {
        Store(d + i, Load<Block16>(s + i));
      }
    } else {
      std::size_t i = n - 16;
      for (; i > 64 + 16; i -= 64) {
        Move64(d + i - 64, s + i - 64);
      }
      while (i > 16) {
        i -= 16;
        Store(d + i, Load<Block16>(s + i));
      }
    }
    Store(d, head);
    Store(d + n - 16, tail);
  } else if (n >= 8) {
    const auto head = Load<std::uint64_t>(s);
    const auto tail = Load<std::uint64_t>(s + n - 8);
    Store(d, head);
    Store(d + n - 8, tail);
  } else if (n >= 4) {
    const auto head = Load<std::uint32_t>(s);
    const auto tail = Load<std::uint32_t>(s + n - 4);
    Store(d, head);
    Store(d + n - 4, tail);
  } else if (n >= 2) {
    const auto head = Load<std::uint16_t>(s);
    const char last = s[n - 1];
    Store(d, head);
    d[n - 1] = last;
  } else if (n == 1) {
    d[0] = s[0];
  }
}

// Returns the position of the first byte equal to byte in text at or after
// from, or std::string_view::npos.
inline std::size_t FindByte(std::string_view text, char byte, std::size_t from = 0) {
  const std::size_t n = text.size();
  if (from >= n) {
    return std::string_view::npos;
  }
  const char* s = text.data();
  if constexpr (bytes_detail::kFastCLibrary) {
    const void* found = std::memchr(s + from, byte, n - from);
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - s);
  }
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  const auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    return _mm_cmpeq_epi8(v, wanted);
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)), _mm_or_si128(hits(i + 32), hits(i + 48)));
    if (_mm_movemask_epi8(any) != 0) {
      break;  // the blocks of sixteen below find which byte
    }
  }
  for (; i + 16 <= n; i += 16) {
    if (const int mask = _mm_movemask_epi8(hits(i)); mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == byte) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace qvod::platform
