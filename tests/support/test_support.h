// What the tests share: the local HTTP server on 127.0.0.1, a temporary HOME
// with a desktop folder, and small helpers for files and GBK text.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvod::testing {

// One request as the local server saw it.
struct RecordedRequest {
  std::string method;
  std::string path;                                          // with its query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
};

// The local server's TLS listeners on 127.0.0.1: the same pages and
// behaviours over certificates made when they start (tests/server/certificates.py).
struct TlsEndpoints {
  int good = 0;        // for 127.0.0.1, localhost and pages.qvodgrab.test, from the authority
  int other_name = 0;  // for other.qvodgrab.test only
  int expired = 0;     // as good, but expired yesterday
  int untrusted = 0;   // as good, but from an authority that nobody trusts
  std::string authority_pem;   // the tests' authority, which no system trusts unless told
  std::string authority_file;  // the same as a file on the build machine
};

// One request as the local server's forward proxy carried it.
struct ProxiedRequest {
  std::string method;
  std::string target;  // "http://host:port/path" or, for CONNECT, "host:port"
};

// The local HTTP server (tests/server/server.py) on 127.0.0.1 and a free port,
// started on first use and stopped when the test program ends. Pages are put
// into it by the tests; see server.py for the built-in behaviours.
class LocalHttpServer {
 public:
  // Returns the one server of this test program, started if needed.
  static LocalHttpServer& Get();

  int port() const { return port_; }
  // Returns "http://127.0.0.1:PORT" + path.
  std::string Url(std::string_view path) const;

  // Serves body (raw bytes) at path (with its query, if any) from now on.
  void Put(std::string_view path, std::string_view body, int status = 200,
           std::string_view content_type = "text/html", int delay_ms = 0);
  // Returns the requests received since the last ClearRequests, oldest first
  // (on the TLS listeners too).
  std::vector<RecordedRequest> Requests() const;
  // Forgets the requests received and those the forward proxy carried, and
  // the peak of PeakRunning.
  void ClearRequests();
  // Returns the most requests that the server answered at once since the
  // last ClearRequests.
  int PeakRunning() const;

  // Returns the TLS listeners, started if needed.
  const TlsEndpoints& Tls();
  // Returns "https://127.0.0.1:PORT" + path.
  static std::string HttpsUrl(int port, std::string_view path);

  // Returns the port of the forward proxy on 127.0.0.1 (tests/server/
  // forward_proxy.py), started if needed: it carries every request to this
  // server's listeners, whatever host the request names.
  int ProxyPort();
  // Returns the requests that the proxy carried since the last ClearRequests.
  std::vector<ProxiedRequest> ProxiedRequests() const;
  // Returns a port on 127.0.0.1 that never takes a connection.
  int StalledPort();

  ~LocalHttpServer();

 private:
  LocalHttpServer();
  int port_ = 0;
  TlsEndpoints tls_;
};

// A temporary HOME for one test: a fresh folder with an empty "Desktop" inside,
// removed at the end. On Linux HOME and XDG_DESKTOP_DIR point into it and are
// restored at the end; on Windows it is a folder in the user's temporary
// folder (the code under test is given the desktop folder explicitly). Paths
// are UTF-8.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return home_; }
  const std::string& desktop() const { return desktop_; }

 private:
  std::string home_;
  std::string desktop_;
  std::map<std::string, std::string> saved_env_;
};

// Returns a port on 127.0.0.1 that nothing listens on, the same each time. A
// socket of this process holds it bound without listening for as long as the
// process lives, so a connection to it is refused and no other process (a
// server of a test running alongside) can be handed it meanwhile.
int ClosedPort();

// What a program run by RunProcess did.
struct ProcessResult {
  int exit_code = -1;  // -1 when it could not be started or did not exit normally
  std::string out;
  std::string err;
};

// Runs the program argv[0] (a path) with the arguments argv[1..], all UTF-8,
// with no input, and returns its exit code and everything it wrote. Under
// Wine a path of the build machine ("/...", as CMake gives it) is reached
// through Wine's drive Z:.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Returns the file-system path of a UTF-8 path text. Use it for every path
// that may hold non-ASCII characters: on Windows a plain std::string would be
// read in another code page.
std::filesystem::path Path(std::string_view utf8);

// Returns the entries of folder (a UTF-8 path) by UTF-8 name, each with its
// content, or "<folder>" for a folder; empty when folder cannot be read.
std::map<std::string, std::string> FolderContents(const std::string& folder);
// Returns the UTF-8 names of the entries of folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// Returns the whole content of path (UTF-8), or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes bytes to path (UTF-8, whole). Returns false on failure.
bool WriteFile(const std::string& path, std::string_view bytes);
// Returns the GBK bytes of a UTF-8 literal.
std::string Gbk(std::string_view utf8);
// Returns the UTF-8 form of GBK bytes.
std::string Utf8(std::string_view gbk);

}  // namespace qvod::testing
