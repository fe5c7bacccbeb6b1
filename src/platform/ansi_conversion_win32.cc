// The system's conversion for code page 936, with one rule of ours on top:
// a byte that starts no character the system knows is not lost but stands for
// itself, as kStrayByteBase + byte (a surrogate pair), exactly as in the table
// conversion of codepage.h, and comes back as that byte. Every other character
// goes through MultiByteToWideChar and WideCharToMultiByte with default flags,
// so a character GBK lacks gets the system's best-fit substitute, else "?".
#include <windows.h>

#include <climits>

#include "platform/ansi_conversion.h"
#include "platform/codepage.h"
#include "platform/gbk_text.h"

namespace qvod::platform {
namespace {

// GBK whatever the system's ANSI code page is.
constexpr UINT kCodePage = 936;

// Appends the system's UTF-16 form of gbk; false when some byte of it starts
// no character the system knows (nothing is appended then).
bool AppendStrict(std::string_view gbk, std::u16string& out) {
  const int in = static_cast<int>(gbk.size());
  const int n = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, gbk.data(), in, nullptr, 0);
  if (n <= 0) {
    return false;
  }
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, gbk.data(), in,
                      reinterpret_cast<wchar_t*>(out.data() + at), n);
  return true;
}

void AppendSystems(std::u16string_view text, std::string& out) {
  if (text.empty()) {
    return;
  }
  const int in = static_cast<int>(text.size());
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int n = WideCharToMultiByte(kCodePage, 0, wide, in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  WideCharToMultiByte(kCodePage, 0, wide, in, out.data() + at, n, nullptr, nullptr);
}

}  // namespace

std::u16string AnsiToWide(std::string_view gbk) {
  // The system's conversion takes int lengths; no text of a 32-bit process
  // comes near that, and a larger one converts to nothing rather than in part.
  std::u16string out;
  if (gbk.empty() || gbk.size() > INT_MAX / 2) {
    return out;
  }
  out.reserve(gbk.size());
  if (AppendStrict(gbk, out)) {
    return out;  // the usual case: every character is one the system knows
  }
  // Character by character, by the scan rule of gbk_text.h: a lead byte and
  // the byte after it are one character; a pair the system does not know
  // leaves its first byte stray and the scan goes on at the second.
  for (std::size_t i = 0; i < gbk.size();) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    const std::size_t size = IsLeadByte(b) && i + 1 < gbk.size() ? 2 : 1;
    if (AppendStrict(gbk.substr(i, size), out)) {
      i += size;
    } else {
      out += kStrayHighSurrogate;
      out += static_cast<char16_t>(kStrayLowSurrogateBase + b);
      ++i;
    }
  }
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  if (text.empty() || text.size() > INT_MAX / 2) {
    return out;
  }
  out.reserve(text.size() * 2);
  std::size_t from = 0;  // the start of the run not yet converted
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (const int byte = StrayByteOf(text[i], text[i + 1]); byte >= 0x80) {
      AppendSystems(text.substr(from, i - from), out);
      out += static_cast<char>(byte);
      from = ++i + 1;
    }
  }
  AppendSystems(text.substr(from), out);
  return out;
}

}  // namespace qvod::platform
