#include "platform/ansi_conversion.h"

#include <windows.h>

#include <climits>

namespace qvod::platform {
namespace {

// GBK whatever the system's ANSI code page is.
constexpr UINT kCodePage = 936;

}  // namespace

std::u16string AnsiToWide(std::string_view gbk) {
  // The system's conversion takes int lengths; no text of a 32-bit process
  // comes near that, and a larger one converts to nothing rather than in part.
  if (gbk.empty() || gbk.size() > INT_MAX / 2) {
    return {};
  }
  const int in = static_cast<int>(gbk.size());
  const int n = MultiByteToWideChar(kCodePage, 0, gbk.data(), in, nullptr, 0);
  if (n <= 0) {
    return {};
  }
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  const int made =
      MultiByteToWideChar(kCodePage, 0, gbk.data(), in, reinterpret_cast<wchar_t*>(out.data()), n);
  out.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  if (text.empty() || text.size() > INT_MAX / 2) {
    return {};
  }
  const int in = static_cast<int>(text.size());
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int n = WideCharToMultiByte(kCodePage, 0, wide, in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  const int made = WideCharToMultiByte(kCodePage, 0, wide, in, out.data(), n, nullptr, nullptr);
  out.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return out;
}

}  // namespace qvod::platform
