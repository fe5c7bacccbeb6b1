// The test support under Wine. The local server is a Python program on the
// build machine's side: a Windows program can start a Unix program (Wine runs
// it when CreateProcessW is given one) but cannot hand it pipes for its
// standard input and output. So the server's input and output are one TCP
// connection instead: this process listens on 127.0.0.1, starts bash, which
// connects with /dev/tcp and runs the server on that connection. The server
// writes "PORT n" into it as it would into a pipe, and ends at end of file,
// which comes when this process closes the connection or ends in any way.
// Each test program thus has a server of its own, as on Linux, however many
// run at once.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h must come before windows.h.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "support/test_support.h"
#include "support/test_support_platform.h"

namespace qvod::testing {
namespace {

using detail::Die;

SOCKET g_server_connection = INVALID_SOCKET;

void StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    Die("WSAStartup failed");
  }
}

// A TCP socket bound to a port of 127.0.0.1 that the system picks, which
// child processes do not inherit; port receives the port.
SOCKET BindLoopback(int& port) {
  StartWinsock();
  const SOCKET bound =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bound == INVALID_SOCKET || bind(bound, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Die("cannot bind a socket on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return bound;
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int length = static_cast<int>(utf8.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wide_length);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int length = static_cast<int>(wide.size());
  const int utf8_length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), utf8_length, nullptr, nullptr);
  return utf8;
}

// Returns arg quoted for a command line as CommandLineToArgvW and the C
// runtime split it: backslashes count only before a double quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// Moves what pipe holds now into `into`, without waiting. Returns false once
// the pipe has no writer left and nothing more to give.
bool DrainAvailable(HANDLE pipe, std::string& into) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return false;
    }
    if (available == 0) {
      return true;
    }
    char buffer[4096];
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) {
      return false;
    }
    into.append(buffer, n);
  }
}

// Reads both pipes until the program has ended and each pipe has reached its
// end, or until two seconds after the end: a process that Wine starts in
// between (its desktop process) can inherit the pipes' ends and hold them open
// long after the program itself has ended.
void DrainPipes(HANDLE process, HANDLE out, std::string& out_text, HANDLE err,
                std::string& err_text) {
  constexpr DWORD kGraceMs = 2000;
  bool out_open = true;
  bool err_open = true;
  ULONGLONG ended_at = 0;
  while (out_open || err_open) {
    const std::size_t before = out_text.size() + err_text.size();
    out_open = out_open && DrainAvailable(out, out_text);
    err_open = err_open && DrainAvailable(err, err_text);
    if (ended_at == 0 && (process == nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0)) {
      ended_at = GetTickCount64();
    }
    if (ended_at != 0 && GetTickCount64() - ended_at > kGraceMs) {
      break;
    }
    if (out_text.size() + err_text.size() == before) {
      Sleep(2);
    }
  }
}

}  // namespace

namespace detail {

int StartServer(const std::string& script) {
  int listener_port = 0;
  const SOCKET listener = BindLoopback(listener_port);
  if (listen(listener, 1) != 0) {
    Die("cannot listen on 127.0.0.1 for the server's connection");
  }
  const std::wstring command =
      L"/bin/bash -c " +
      QuoteArgument(L"exec 3<>/dev/tcp/127.0.0.1/" + std::to_wstring(listener_port) +
                    L" && exec python3 \"$0\" --port 0 <&3 >&3 3>&-") +
      L" " + QuoteArgument(Wide(script));
  std::wstring command_line = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine starts the Unix program detached and gives no process handle.
  if (!CreateProcessW(L"Z:\\bin\\bash", command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    Die("cannot start /bin/bash for the server (needs Wine)");
  }
  if (process.hProcess != nullptr) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval limit{20, 0};
  if (select(0, &ready, nullptr, nullptr, &limit) != 1) {
    Die("the server " + script + " did not connect");
  }
  g_server_connection = accept(listener, nullptr, nullptr);
  closesocket(listener);
  std::string line;
  char c = 0;
  while (line.size() < 64 && recv(g_server_connection, &c, 1, 0) == 1 && c != '\n') {
    line.push_back(c);
  }
  if (line.rfind("PORT ", 0) != 0) {
    Die("the server " + script + " did not report its port");
  }
  const int port = std::atoi(line.c_str() + 5);
  if (port <= 0) {
    Die("the server reported a bad port: " + line);
  }
  return port;
}

void StopServer() {
  if (g_server_connection != INVALID_SOCKET) {
    closesocket(g_server_connection);
    g_server_connection = INVALID_SOCKET;
  }
}

std::string ControlRequest(int port, const char* method, std::string_view path,
                           const std::vector<std::string>& headers, std::string_view body) {
  std::wstring header_block;
  for (const std::string& header : headers) {
    for (const char c : header) {
      // WinHTTP sends header text in the ANSI code page; ASCII is the same in all.
      if (static_cast<unsigned char>(c) >= 0x80) {
        Die("a control header must be ASCII: " + header);
      }
    }
    header_block += Wide(header) + L"\r\n";
  }
  const HINTERNET session = WinHttpOpen(L"qvod-test-support", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  const HINTERNET connection =
      session ? WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0)
              : nullptr;
  const HINTERNET request =
      connection ? WinHttpOpenRequest(connection, Wide(method).c_str(), Wide(path).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                 : nullptr;
  std::string response;
  DWORD status = 0;
  DWORD status_size = sizeof status;
  std::string data(body);
  const bool ok =
      request != nullptr &&
      WinHttpSendRequest(
          request, header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
          static_cast<DWORD>(header_block.size()),
          data.empty() ? WINHTTP_NO_REQUEST_DATA : data.data(), static_cast<DWORD>(data.size()),
          static_cast<DWORD>(data.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr) &&
      WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                          WINHTTP_NO_HEADER_INDEX);
  for (DWORD available = 0;
       ok && WinHttpQueryDataAvailable(request, &available) && available > 0;) {
    std::string block(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request, block.data(), available, &read)) {
      break;
    }
    response.append(block, 0, read);
  }
  for (const HINTERNET handle : {request, connection, session}) {
    if (handle != nullptr) {
      WinHttpCloseHandle(handle);
    }
  }
  if (!ok || status != 200) {
    Die("control request " + std::string(path) + " failed (error " +
        std::to_string(GetLastError()) + ", status " + std::to_string(status) + ")");
  }
  return response;
}

std::string MakeTemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    Die("GetTempPathW failed");
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring folder =
        std::wstring(temp, length) + L"qvod-home-" + std::to_wstring(random());
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      return Utf8Of(folder);
    }
  }
  Die("cannot make a temporary folder");
}

}  // namespace detail

TempHome::TempHome() {
  home_ = detail::MakeTemporaryFolder();
  desktop_ = home_ + "\\Desktop";
  std::filesystem::create_directories(Path(desktop_));
}

TempHome::~TempHome() {
  std::error_code ignored;
  std::filesystem::remove_all(Path(home_), ignored);
}

int ClosedPort() {
  static const int port = [] {
    int bound_port = 0;
    BindLoopback(bound_port);  // never closed: it keeps the port
    return bound_port;
  }();
  return port;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  ProcessResult result;
  if (argv.empty()) {
    return result;
  }
  std::wstring program = Wide(argv[0]);
  if (!program.empty() && program[0] == L'/') {
    program = L"Z:" + program;
  }
  std::wstring command_line;
  for (const std::string& arg : argv) {
    command_line += (command_line.empty() ? L"" : L" ") + QuoteArgument(Wide(arg));
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  const HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, OPEN_EXISTING, 0, nullptr);
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    return result;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(null_input);
  // Both pipes are read together, so that neither fills while the other waits.
  DrainPipes(started ? process.hProcess : nullptr, out_read, result.out, err_read, result.err);
  CloseHandle(out_read);
  CloseHandle(err_read);
  if (started) {
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &code)) {
      result.exit_code = static_cast<int>(code);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  return result;
}

}  // namespace qvod::testing
