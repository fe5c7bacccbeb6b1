#include "app/win32/win32_services.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <shlobj.h>

#include "app/win32/wide_text.h"
#include "platform/wide_string_win32.h"

namespace qvod::win32 {
namespace {

constexpr char kDefaultCaption[] = "\xD0\xC5\xCF\xA2\xA3\xBA";  // 信息：

// Returns the default value of HKEY_CLASSES_ROOT\subkey, or an empty text.
std::wstring ClassesRootDefault(const std::wstring& subkey) {
  // REG_EXPAND_SZ values come expanded, as REG_SZ; the expanded text may need
  // more room than the first answer said, so the size is asked again.
  const DWORD types = RRF_RT_REG_SZ;
  DWORD size = 0;
  LSTATUS status =
      RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), nullptr, types, nullptr, nullptr, &size);
  std::wstring value;
  for (int attempt = 0; attempt < 4 && status == ERROR_SUCCESS; ++attempt) {
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), nullptr, types, nullptr, value.data(),
                          &size);
    if (status == ERROR_SUCCESS) {
      value.resize(wcsnlen(value.c_str(), value.size()));
      return value;
    }
    if (status == ERROR_MORE_DATA) {
      status = ERROR_SUCCESS;
    }
  }
  return {};
}

bool StartCommandLine(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool ShellOpened(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

}  // namespace

std::string Win32Services::DesktopDirectory() {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE)) {
    return {};
  }
  return platform::WideToUtf8(path);
}

MessageAnswer Win32Services::ShowMessage(std::string_view gbk_text, std::string_view gbk_caption,
                                         MessageStyle style) {
  if (MessageAnswer scripted; scripted_.Take(gbk_text, gbk_caption, style, scripted)) {
    return scripted;
  }
  const std::wstring text = platform::GbkToWide(gbk_text);
  const std::wstring caption =
      platform::GbkToWide(gbk_caption.empty() ? std::string_view(kDefaultCaption) : gbk_caption);
  UINT type = MB_TASKMODAL;
  switch (style) {
    case MessageStyle::kOk:
      type |= MB_OK;
      break;
    case MessageStyle::kInformationOk:
      type |= MB_OK | MB_ICONINFORMATION;
      break;
    case MessageStyle::kYesNo:
      type |= MB_YESNO | MB_DEFBUTTON1;
      break;
  }
  // MB_TASKMODAL disables the thread's windows while the box shows, and the
  // box goes while they are still disabled, so the system activates none of
  // them afterwards. The window that was active gets the activation back, and
  // with it the focus in its control.
  const HWND was_active = GetActiveWindow();
  const int result = MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
  if (was_active != nullptr && IsWindow(was_active) && GetActiveWindow() == nullptr) {
    SetForegroundWindow(was_active);
  }
  if (style != MessageStyle::kYesNo) {
    return MessageAnswer::kOk;
  }
  return result == IDYES ? MessageAnswer::kYes : MessageAnswer::kNo;
}

bool Win32Services::OpenFolder(const std::string& path) {
  std::wstring folder = platform::Utf8ToWide(path);
  if (folder.empty()) {
    return false;
  }
  // The output subsystem joins paths with "/"; the shell wants "\".
  for (wchar_t& c : folder) {
    if (c == L'/') {
      c = L'\\';
    }
  }
  return ShellOpened(
      ShellExecuteW(nullptr, L"explore", folder.c_str(), nullptr, L"", SW_SHOWNORMAL));
}

bool Win32Services::OpenUrl(const std::string& url) {
  const std::wstring address = platform::Utf8ToWide(url);
  if (address.empty()) {
    return false;
  }
  if (ShellOpened(
          ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL))) {
    return true;
  }
  const std::wstring command = HtmHandlerCommand(HtmOpenCommand(), address);
  return !command.empty() && StartCommandLine(command);
}

std::wstring HtmHandlerCommand(const std::wstring& open_command, const std::wstring& address) {
  if (open_command.empty()) {
    return {};
  }
  std::wstring command = open_command;
  const std::size_t placeholder = command.find(L"%1");
  if (placeholder != std::wstring::npos) {
    std::size_t cut = placeholder;
    if (cut > 0 && command[cut - 1] == L'"') {
      --cut;
    }
    command.resize(cut);
  }
  return command + L" " + address;
}

std::wstring HtmOpenCommand() {
  const std::wstring type = ClassesRootDefault(L".htm");
  if (type.empty()) {
    return {};
  }
  return ClassesRootDefault(type + L"\\shell\\open\\command");
}

}  // namespace qvod::win32
