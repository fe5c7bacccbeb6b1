#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_console.h"
#include "platform/wide_string_win32.h"

namespace qvod {
namespace {

// The arguments after the program name, from the UTF-16 command line, so that
// an address or a path in any script reaches the program whole whatever the
// system's ANSI code page.
std::vector<std::string> WideArguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    args.push_back(platform::WideToUtf8(wide[i]));
  }
  LocalFree(wide);
  return args;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// Shows text on a console through WriteConsoleW, so that Chinese reads right
// whatever the console's code page. Text is held until a flush or a line
// break: neither ever falls inside a character of UTF-8 or GBK, so each piece
// converted is whole.
class ConsoleWriter final : public ConsoleText {
 public:
  explicit ConsoleWriter(HANDLE console) : console_(console) {}
  ~ConsoleWriter() override { Show(pending_.size()); }

  void SetGbk(bool gbk) override {
    Show(pending_.size());
    gbk_ = gbk;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pending_.push_back(traits_type::to_char_type(c));
      if (c == '\n') {
        Show(pending_.size());
      }
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    pending_.append(data, static_cast<std::size_t>(count));
    const std::size_t line_end = pending_.rfind('\n');
    if (line_end != std::string::npos) {
      Show(line_end + 1);
    }
    return count;
  }

  int sync() override {
    Show(pending_.size());
    return 0;
  }

 private:
  void Show(std::size_t length) {
    if (length == 0) {
      return;
    }
    const std::string piece = pending_.substr(0, length);
    pending_.erase(0, length);
    const std::wstring wide = gbk_ ? platform::GbkToWide(piece) : platform::Utf8ToWide(piece);
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD block = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(console_, wide.data() + done, block, &written, nullptr) || written == 0) {
        return;
      }
      done += written;
    }
  }

  HANDLE console_;
  bool gbk_ = false;
  std::string pending_;
};

StopSignal& ProcessStop() {
  static auto* stop = new StopSignal;  // never destroyed: the handler's thread may outlive main
  return *stop;
}

// Ctrl+C and Ctrl+Break on the console, on a thread the system starts for
// each: the first stops the run; a later one is left to the next handler, the
// system's own, which ends the process at once.
BOOL WINAPI TakeInterrupt(DWORD event) {
  static LONG taken = 0;
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && InterlockedExchange(&taken, 1) == 0) {
    ProcessStop().Stop();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int CliMain(int, char**) {
  // Output that is not a console is bytes: binary mode, so that the C runtime
  // adds no CR before LF and --raw keeps the result box's bytes exactly.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A saved page or a list read from standard input is bytes as well.
  _setmode(_fileno(stdin), _O_BINARY);
  std::ios::sync_with_stdio(false);

  std::unique_ptr<ConsoleWriter> out_console;
  std::unique_ptr<ConsoleWriter> err_console;
  std::unique_ptr<std::ostream> out_stream;
  std::unique_ptr<std::ostream> err_stream;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  if (const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE); IsConsole(handle)) {
    out_console = std::make_unique<ConsoleWriter>(handle);
    out_stream = std::make_unique<std::ostream>(out_console.get());
    out = out_stream.get();
  }
  if (const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE); IsConsole(handle)) {
    err_console = std::make_unique<ConsoleWriter>(handle);
    err_stream = std::make_unique<std::ostream>(err_console.get());
    err_stream->setf(std::ios::unitbuf);
    err = err_stream.get();
  }
  const bool err_is_console = err_console != nullptr;
  CliStreams streams{*out, *err, &std::cin, err_is_console};
  streams.catch_interrupts = [] {
    return SetConsoleCtrlHandler(TakeInterrupt, TRUE) ? &ProcessStop() : nullptr;
  };
  const int status = RunCli(WideArguments(), streams);
  out->flush();
  err->flush();
  return status;
}

}  // namespace qvod
