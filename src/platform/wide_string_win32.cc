#include "platform/wide_string_win32.h"

#include <windows.h>

#include <climits>

#include "platform/codepage.h"

namespace qvod::platform {
namespace {

// wchar_t is 16 bits on Windows: the same code units as char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The system's UTF-8 conversion with flags; nothing when it fails. The
// conversion takes int lengths, so a longer text is refused whole rather than
// converted in part.
std::optional<std::wstring> ConvertUtf8(std::string_view utf8, DWORD flags) {
  if (utf8.empty()) {
    return std::wstring();
  }
  if (utf8.size() > INT_MAX / 2) {
    return std::nullopt;
  }
  const int in = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), in, nullptr, 0);
  if (n <= 0) {
    return std::nullopt;
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, utf8.data(), in, out.data(), n);
  return out;
}

}  // namespace

std::wstring GbkToWide(std::string_view gbk) {
  const std::u16string text = GbkToUtf16(gbk);
  return std::wstring(text.begin(), text.end());
}

std::string WideToGbk(std::wstring_view text) {
  return Utf16ToGbk(std::u16string(text.begin(), text.end()));
}

std::wstring Utf8ToWide(std::string_view utf8) {
  return ConvertUtf8(utf8, 0).value_or(std::wstring());
}

std::optional<std::wstring> ValidUtf8ToWide(std::string_view utf8) {
  return ConvertUtf8(utf8, MB_ERR_INVALID_CHARS);
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX / 4) {
    return {};
  }
  const int in = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace qvod::platform
