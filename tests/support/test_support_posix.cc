/*
 * Implements the POSIX half of the test support. It spawns the local Python server with pipes on
 * its standard input and output, reads its "PORT n" line, and sends it control requests with
 * libcurl. It also makes temporary homes, reserves a closed port, and runs child programs while
 * capturing their output. The server's PID and stdin pipe stay in globals between StartServer and
 * StopServer. TempHome saves HOME, XDG_DESKTOP_DIR and XDG_CONFIG_HOME before overriding them, and
 * restores or unsets each at the end.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"
#include "support/test_support_platform.h"

extern char** environ;

namespace qvod::testing {
namespace {

using detail::Die;

// The write end of the server's standard input. The server ends when it sees
// end of file there, so it also goes when this process dies without cleanup.
int g_server_stdin = -1;
// The server's process, waited for by StopServer; -1 when none was started or it has been stopped.
pid_t g_server_pid = -1;

// Reads one line from fd, waiting at most timeout_ms in all.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) {
      return line;
    }
    char c = 0;
    // End of file, a read error or a newline ends the line, and the newline is dropped; a timeout
    // returns what was read so far.
    if (read(fd, &c, 1) != 1 || c == '\n') {
      return line;
    }
    line.push_back(c);
  }
}

// libcurl's write callback: returning the full byte count tells libcurl that every byte was taken.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A saved value that stands for "was not set": no environment value can hold a NUL.
const std::string kUnset(1, '\0');

}  // namespace

namespace detail {

int StartServer(const std::string& script) {
  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child, except the copies that dup2 places on its
  // standard input and output, since dup2 clears the flag on them.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    Die("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  char python[] = "python3";
  char port_flag[] = "--port";
  char port_zero[] = "0";
  std::string script_arg = script;
  char* argv[] = {python, script_arg.data(), port_flag, port_zero, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, python, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that the server sees end of file on its stdin only once
  // g_server_stdin is closed.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    Die("cannot start python3 " + script);
  }
  g_server_pid = pid;
  g_server_stdin = in_pipe[1];
  // Waits up to 20 seconds for the first line, which must be "PORT n": "PORT 41234" gives 41234
  // from the text after the five-character prefix.
  const std::string line = ReadLine(out_pipe[0], 20000);
  close(out_pipe[0]);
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
  if (g_server_stdin >= 0) {
    // Closing stdin lets the server end on end of file. SIGTERM then ends it in any case, and
    // waitpid reaps it.
    close(g_server_stdin);
    g_server_stdin = -1;
  }
  if (g_server_pid > 0) {
    kill(g_server_pid, SIGTERM);
    waitpid(g_server_pid, nullptr, 0);
    g_server_pid = -1;
  }
}

std::string ControlRequest(int port, const char* method, std::string_view path,
                           const std::vector<std::string>& headers, std::string_view body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    Die("curl_easy_init failed");
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
  std::string response;
  // An empty "Expect:" header stops libcurl from sending Expect: 100-continue with POST bodies.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const std::string& header : headers) {
    list = curl_slist_append(list, header.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // An empty proxy makes libcurl ignore the proxy environment variables, so control requests reach
  // the server directly even while SystemProxySettings names a proxy.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (std::string_view(method) == "POST") {
    // libcurl does not copy POSTFIELDS, so body has to stay alive until curl_easy_perform returns
    // below.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  // A transport error and any status other than 200 both end the test.
  if (code != CURLE_OK || status != 200) {
    Die("control request " + std::string(path) + " failed: " + curl_easy_strerror(code));
  }
  return response;
}

std::string MakeTemporaryFolder() {
  // mkdtemp replaces the six X's in place with a unique suffix and creates the folder with mode
  // 0700.
  std::string pattern = "/tmp/qvod-home-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    Die("mkdtemp failed");
  }
  return pattern;
}

}  // namespace detail

TempHome::TempHome() {
  home_ = detail::MakeTemporaryFolder();
  desktop_ = home_ + "/Desktop";
  std::filesystem::create_directories(desktop_);
  // A .config folder is made too, so XDG_CONFIG_HOME names a folder that exists.
  std::filesystem::create_directories(home_ + "/.config");
  const std::pair<const char*, std::string> values[] = {
      {"HOME", home_}, {"XDG_DESKTOP_DIR", desktop_}, {"XDG_CONFIG_HOME", home_ + "/.config"}};
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name);
    // Each variable's old value is saved before it is overwritten; absent ones become kUnset, so
    // the destructor unsets them again.
    saved_env_[name] = old != nullptr ? std::string(old) : kUnset;
    setenv(name, value.c_str(), 1);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_env_) {
    if (value == kUnset) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::error_code ignored;
  // Errors while removing the folder are ignored, so the destructor never throws.
  std::filesystem::remove_all(home_, ignored);
}

int ClosedPort() {
  // The lambda runs once per process. The socket is bound to port 0 so that the kernel picks a
  // free port, which getsockname then reads back.
  static const int port = [] {
    // Never closed: it keeps the port.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Die("cannot bind a socket on 127.0.0.1");
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  ProcessResult result;
  int out_pipe[2];
  int err_pipe[2];
  // An empty argv or a failed pipe returns exit_code -1 with no output.
  if (argv.empty() || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so the child never waits for input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a path.
  const int rc = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Both pipes are read together, so that neither fills while the other waits.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // When spawning failed, no pipe is read, but the read ends are still closed below and exit_code
  // stays -1.
  int open_pipes = rc == 0 ? 2 : 0;
  while (open_pipes > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // An interrupted read is tried again after the next poll.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // Only a normal exit sets exit_code; a child ended by a signal leaves -1.
  if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace qvod::testing
