/*
 * Implements the system-independent part of the test support: it locates and starts the local
 * Python server, talks to it through control requests, and parses its line-based text answers into
 * structures. The server is a lazily created singleton, and its port fixes every URL. Control
 * responses hex-encode their fields, which FromHex turns back into bytes. File helpers go through
 * Path so that UTF-8 names survive on every system, and GBK conversion is left to the platform
 * code-page functions.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/codepage.h"
#include "support/test_support_platform.h"

namespace qvod::testing {
namespace {

std::string ServerScript() {
  // A non-empty QVOD_TEST_SERVER overrides the script in the source tree; an empty one falls back
  // to it.
  if (const char* path = std::getenv("QVOD_TEST_SERVER"); path != nullptr && *path != '\0') {
    return path;
  }
  return std::string(QVOD_SOURCE_DIR) + "/tests/server/server.py";
}

std::string FromHex(std::string_view hex) {
  std::string out;
  // A lone "-" reads as an empty field, since fields split on whitespace cannot themselves be
  // empty.
  if (hex == "-") {
    return out;
  }
  // Each pair of hex digits becomes one byte, so "4142" gives "AB"; an odd trailing digit is
  // ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Returns n of a control response that begins "PORT n".
int ReportedPort(const std::string& response) {
  std::istringstream lines(response);
  std::string word;
  int port = 0;
  // For "PORT 8123" this reads the word PORT and the port 8123. Any other first word, or a missing
  // or non-positive number, ends the test.
  lines >> word >> port;
  if (word != "PORT" || port <= 0) {
    detail::Die("the server did not report a port: " + response);
  }
  return port;
}

}  // namespace

namespace detail {

void Die(const std::string& message) {
  std::fprintf(stderr, "test support: %s\n", message.c_str());
  std::fflush(stderr);
  // abort, not exit, so static destructors such as the server's do not run; the flush makes sure
  // the message is out first.
  std::abort();
}

}  // namespace detail

LocalHttpServer& LocalHttpServer::Get() {
  // The function-local static starts the server on the first Get and stops it when static objects
  // are destroyed at program end.
  static LocalHttpServer server;
  return server;
}

LocalHttpServer::LocalHttpServer() : port_(detail::StartServer(ServerScript())) {}

LocalHttpServer::~LocalHttpServer() { detail::StopServer(); }

std::string LocalHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LocalHttpServer::Put(std::string_view path, std::string_view body, int status,
                          std::string_view content_type, int delay_ms) {
  detail::ControlRequest(
      port_, "POST", "/__put",
      {"X-Path: " + std::string(path), "X-Status: " + std::to_string(status),
       "X-Content-Type: " + std::string(content_type), "X-Delay-Ms: " + std::to_string(delay_ms)},
      body);
}

std::vector<RecordedRequest> LocalHttpServer::Requests() const {
  std::vector<RecordedRequest> requests;
  std::istringstream lines(detail::ControlRequest(port_, "GET", "/__requests", {}, {}));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::string a;
    std::string b;
    std::string c;
    fields >> kind >> a >> b >> c;
    if (kind == "R") {
      // An R line opens a request (method, path, body), and the H lines after it add headers to
      // that request. An H line before any R line is dropped.
      requests.push_back({FromHex(a), FromHex(b), {}, FromHex(c)});
    } else if (kind == "H" && !requests.empty()) {
      requests.back().headers.emplace_back(FromHex(a), FromHex(b));
    }
  }
  return requests;
}

void LocalHttpServer::ClearRequests() { detail::ControlRequest(port_, "POST", "/__clear", {}, {}); }

int LocalHttpServer::PeakRunning() const {
  std::istringstream answer(detail::ControlRequest(port_, "GET", "/__running", {}, {}));
  std::string word;
  int peak = -1;
  // Any answer other than "PEAK n" yields -1.
  answer >> word >> peak;
  return word == "PEAK" ? peak : -1;
}

const TlsEndpoints& LocalHttpServer::Tls() {
  // A non-zero good port means the endpoints were already read, so /__tls is asked for only once
  // per program.
  if (tls_.good != 0) {
    return tls_;
  }
  std::istringstream lines(detail::ControlRequest(port_, "GET", "/__tls", {}, {}));
  const std::map<std::string, int*> ports = {{"good", &tls_.good},
                                             {"other-name", &tls_.other_name},
                                             {"expired", &tls_.expired},
                                             {"untrusted", &tls_.untrusted}};
  std::string name;
  std::string value;
  // Each entry is a name and a value. Names not listed here are skipped, so the server may report
  // more than is read.
  while (lines >> name >> value) {
    if (const auto port = ports.find(name); port != ports.end()) {
      *port->second = std::stoi(value);
    } else if (name == "authority") {
      tls_.authority_pem = FromHex(value);
    } else if (name == "authority-file") {
      tls_.authority_file = FromHex(value);
    }
  }
  if (tls_.good == 0 || tls_.authority_pem.empty()) {
    detail::Die("the server did not start its TLS listeners");
  }
  return tls_;
}

std::string LocalHttpServer::HttpsUrl(int port, std::string_view path) {
  return "https://127.0.0.1:" + std::to_string(port) + std::string(path);
}

int LocalHttpServer::ProxyPort() {
  // ProxiedRequests sends the same /__proxy request. Here its first line must be "PORT n"; there
  // only its P lines are kept.
  return ReportedPort(detail::ControlRequest(port_, "GET", "/__proxy", {}, {}));
}

std::vector<ProxiedRequest> LocalHttpServer::ProxiedRequests() const {
  std::istringstream lines(detail::ControlRequest(port_, "GET", "/__proxy", {}, {}));
  std::vector<ProxiedRequest> requests;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::string method;
    std::string target;
    fields >> kind >> method >> target;
    if (kind == "P") {
      requests.push_back({FromHex(method), FromHex(target)});
    }
  }
  return requests;
}

int LocalHttpServer::StalledPort() {
  return ReportedPort(detail::ControlRequest(port_, "GET", "/__stalled", {}, {}));
}

std::filesystem::path Path(std::string_view utf8) {
  // Building the path from a u8string makes its bytes read as UTF-8, not in the narrow code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Path(path), std::ios::binary);
  if (!in) {
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(Path(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    return false;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Success is judged after the flush, so a write error that appears only then is still reported.
  return static_cast<bool>(out.flush());
}

std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  // The error_code overload turns a missing or unreadable folder into an empty map instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(Path(folder), error)) {
    const std::u8string name = entry.path().filename().u8string();
    std::string utf8(name.begin(), name.end());
    // Subfolders are not descended into; each one appears only as "<folder>".
    entries[utf8] = entry.is_directory() ? "<folder>" : ReadFile(folder + "/" + utf8);
  }
  return entries;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // The names come out sorted because the map orders its keys bytewise.
  for (auto& [name, content] : FolderContents(folder)) {
    names.push_back(name);
  }
  return names;
}

std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

std::string Utf8(std::string_view gbk) { return platform::GbkToUtf8(gbk); }

}  // namespace qvod::testing
