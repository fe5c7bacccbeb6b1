#include "app/win32/wide_text.h"

#include "platform/codepage.h"
#include "platform/wide_string_win32.h"

namespace qvod::win32 {
namespace {

// The stand-ins of the bytes that the edit control cannot hold as themselves
// are the code points kStrayByteBase + byte, in the UTF-16 form of codepage.h.
void AppendStandIn(std::wstring& out, char byte) {
  out += static_cast<wchar_t>(platform::kStrayHighSurrogate);
  out += static_cast<wchar_t>(platform::kStrayLowSurrogateBase + static_cast<unsigned char>(byte));
}

// Returns the byte whose stand-in the surrogate pair high, low is, or -1.
int StandInByte(wchar_t high, wchar_t low) {
  const int byte = platform::StrayByteOf(high, low);
  return byte == '\r' || byte == '\n' || byte == '\0' ? byte : -1;
}

}  // namespace

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) {
    return {};
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ResultBoxTextFromGbk(std::string_view gbk) {
  const std::wstring text = platform::GbkToWide(gbk);
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      out += L"\r\n";
      ++i;
    } else if (c == L'\r' || c == L'\n' || c == L'\0') {
      AppendStandIn(out, static_cast<char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string GbkFromResultBoxText(std::wstring_view text) {
  // The stand-ins are put back between the runs of ordinary text, which the
  // code page conversion takes in one piece each.
  std::string out;
  std::size_t run_start = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const int byte = StandInByte(text[i], text[i + 1]);
    if (byte < 0) {
      continue;
    }
    out += platform::WideToGbk(text.substr(run_start, i - run_start));
    out += static_cast<char>(byte);
    run_start = i + 2;
    ++i;
  }
  out += platform::WideToGbk(text.substr(run_start));
  return out;
}

}  // namespace qvod::win32
