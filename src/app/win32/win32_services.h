// Win32Services: the desktop services of the core over the Windows shell:
// the shell's desktop folder, MessageBoxW, and ShellExecuteW for folders and
// web addresses. Callable from any thread; a message box belongs to the
// thread that asks for it.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/services.h"

namespace qvod::win32 {

class Win32Services : public Services {
 public:
  using Message = HeadlessServices::Message;

  // Returns the shell's desktop folder (SHGetSpecialFolderPathW,
  // CSIDL_DESKTOPDIRECTORY, never created) as UTF-8 with backslashes, or an
  // empty text when the shell gives none.
  std::string DesktopDirectory() override;
  // Shows MessageBoxW without owner, modal for the task: the caption given
  // ("信息：" when empty), the information icon for kInformationOk and none
  // otherwise, OK or Yes/No with Yes the default. The window of this thread
  // that was active before is active again afterwards.
  MessageAnswer ShowMessage(std::string_view gbk_text, std::string_view gbk_caption,
                            MessageStyle style) override;
  // Opens the folder path (UTF-8; "/" and "\" both separate) with the shell's
  // "explore".
  bool OpenFolder(const std::string& path) override;
  // Opens url (UTF-8) with the shell's "open"; when the shell cannot, starts
  // the program registered for ".htm" files on it (HtmHandlerCommand).
  bool OpenUrl(const std::string& url) override;

  // For tests: the next message is not shown but recorded and answered with
  // answer. Answers queue up in the order set.
  void SetNextAnswer(MessageAnswer answer) { scripted_.Push(answer); }
  // Returns the messages answered by SetNextAnswer, oldest first.
  std::vector<Message> AnsweredMessages() const { return scripted_.Answered(); }

 private:
  ScriptedAnswers scripted_;
};

// Returns the command line that starts the ".htm" handler on address, made
// from the handler's open command: the command cut before its "%1" (before
// the opening quote where it stands as "%1"), then a blank and the address.
// A command without "%1" is kept whole. Empty when the command is empty.
std::wstring HtmHandlerCommand(const std::wstring& open_command, const std::wstring& address);

// Returns the open command of the program registered for ".htm" files: the
// default value of HKEY_CLASSES_ROOT\.htm names a file type, whose
// shell\open\command default value is the command (environment strings
// expanded). Empty when either is missing.
std::wstring HtmOpenCommand();

}  // namespace qvod::win32
