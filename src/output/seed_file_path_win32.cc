#include <algorithm>
#include <string>

#include "output/file_io.h"
#include "output/seed_files.h"
#include "output/wide_path_win32.h"
#include "platform/codepage.h"
#include "platform/wide_string_win32.h"

namespace qvod {
namespace {

// MAX_PATH: a plain path has at most 259 units, the terminating NUL makes 260.
constexpr std::size_t kMaxPathUnits = 259;

bool IsRefusedCharacter(wchar_t c) {
  return c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos;
}

// The names Windows gives to devices in every folder: "con.qsed" opens the
// console, not a file. The part before the first dot counts, without the
// spaces that end it, in any letter case; COM and LPT also take the
// superscript digits 1, 2 and 3.
bool IsDeviceName(std::wstring_view file_name) {
  std::wstring_view base = file_name.substr(0, file_name.find(L'.'));
  while (!base.empty() && base.back() == L' ') {
    base.remove_suffix(1);
  }
  constexpr std::size_t kLongestDeviceName = 7;  // CONOUT$
  if (base.size() < 3 || base.size() > kLongestDeviceName) {
    return false;
  }
  wchar_t upper[kLongestDeviceName];
  for (std::size_t i = 0; i < base.size(); ++i) {
    const wchar_t c = base[i];
    upper[i] = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  }
  const std::wstring_view name(upper, base.size());
  for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (name == device) {
      return true;
    }
  }
  if (name.size() != 4 || (name.substr(0, 3) != L"COM" && name.substr(0, 3) != L"LPT")) {
    return false;
  }
  const wchar_t digit = name[3];
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

bool IsPlainFileName(std::wstring_view file_name) {
  if (file_name.empty() || file_name.back() == L'.' || file_name.back() == L' ') {
    return false;
  }
  for (std::size_t i = 0; i < file_name.size(); ++i) {
    if (IsRefusedCharacter(file_name[i]) || IsStrayBytePair(file_name, i)) {
      return false;
    }
  }
  return !IsDeviceName(file_name);
}

}  // namespace

std::optional<std::string> SeedFilePath(const std::string& folder, std::string_view gbk_name) {
  // Judged in UTF-16, the form the file system sees: a byte 0x5C that ends a
  // double-byte GBK character is part of that character, not a backslash.
  std::wstring file_name = platform::GbkToWide(gbk_name);
  file_name.append(kSeedExtension.begin(), kSeedExtension.end());
  const std::optional<std::wstring> folder_wide = WidePath(folder);
  if (!folder_wide || !IsPlainFileName(file_name)) {
    return std::nullopt;
  }
  // The file and the temporary file written beside it must both stay within
  // MAX_PATH; a longer path is refused rather than reached through "\\?\".
  const std::size_t longest = std::max(file_name.size(), kTemporaryNameLength);
  if (folder_wide->size() + 1 + longest > kMaxPathUnits) {
    return std::nullopt;
  }
  return folder + "/" + platform::GbkToUtf8(gbk_name) + std::string(kSeedExtension);
}

}  // namespace qvod
