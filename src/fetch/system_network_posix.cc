// Linux: the proxy comes from the environment, read as libcurl reads it, and
// OpenSSL checks the server's certificate inside the handshake against the
// system's bundle (or the tests' authority file).
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "fetch/system_network.h"
#include "fetch/xml_http.h"

namespace qvod {
namespace {

std::mutex g_authority_mutex;
std::string g_authority_file;

// The proxy variable for scheme as libcurl 7.88 picks it: "<scheme>_proxy",
// then its upper-case form except for http (a CGI program's environment
// carries the request's "Proxy:" header as HTTP_PROXY), then all_proxy and
// ALL_PROXY.
std::string EnvironmentProxy(const std::string& scheme) {
  std::string name = scheme + "_proxy";
  const char* value = getenv(name.c_str());
  if (value == nullptr && scheme != "http") {
    for (char& c : name) {
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    value = getenv(name.c_str());
  }
  for (const char* fallback : {"all_proxy", "ALL_PROXY"}) {
    if (value == nullptr) {
      value = getenv(fallback);
    }
  }
  return value != nullptr ? value : "";
}

// The proxy of LibcurlUsesProxy's question, 127.0.0.3, which it never connects to.
constexpr in_addr_t kQuestionProxy = 0x7F000003;

curl_socket_t NoteWhichWay(void* through_proxy, curlsocktype, curl_sockaddr* address) {
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&address->addr);
  *static_cast<bool*>(through_proxy) =
      address->family == AF_INET && ipv4->sin_addr.s_addr == htonl(kQuestionProxy);
  return CURL_SOCKET_BAD;
}

struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Returns whether libcurl sends url through a proxy when no_proxy is the
// bypass list. libcurl keeps that rule to itself, and 7.88 does not say
// afterwards whether a transfer went through a proxy, so the question is put
// to it as a transfer that opens no socket: every server is taken to
// 127.0.0.2 and the proxy is 127.0.0.3, both numeric so that nothing is
// looked up, and the one socket that libcurl asks for shows which way it
// went before it is refused.
bool LibcurlUsesProxy(const std::string& url, const std::string& no_proxy) {
  const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  const std::unique_ptr<curl_slist, ListFree> anywhere(curl_slist_append(nullptr, "::127.0.0.2:"));
  if (!curl || !anywhere) {
    return false;
  }
  bool through_proxy = false;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "http://127.0.0.3:9");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, anywhere.get());
  curl_easy_setopt(curl.get(), CURLOPT_OPENSOCKETFUNCTION, &NoteWhichWay);
  curl_easy_setopt(curl.get(), CURLOPT_OPENSOCKETDATA, &through_proxy);
  curl_easy_perform(curl.get());
  return through_proxy;
}

// OpenSSL's verification results (X509_V_ERR_*) that CURLINFO_SSL_VERIFYRESULT gives.
constexpr long kCurlBeforeTheResult = 1;
constexpr long kX509UnableToGetIssuer = 2;
constexpr long kX509NotYetValid = 9;
constexpr long kX509Expired = 10;
constexpr long kX509SelfSigned = 18;
constexpr long kX509SelfSignedInChain = 19;
constexpr long kX509UnableToGetIssuerLocally = 20;
constexpr long kX509UnableToVerifyLeaf = 21;
constexpr long kX509Untrusted = 27;
constexpr long kX509HostnameMismatch = 62;
constexpr long kX509AddressMismatch = 64;

}  // namespace

void EndNetworkThread() { OPENSSL_thread_stop(); }

std::string SystemProxyFor(const std::string& url) {
  const std::string proxy = EnvironmentProxy(PartsOfUrl(url).scheme);
  if (proxy.empty()) {
    return {};
  }
  // The user's no_proxy as it stands; without one, this machine's addresses.
  const char* no_proxy = getenv("no_proxy");
  if (no_proxy == nullptr) {
    no_proxy = getenv("NO_PROXY");
  }
  return LibcurlUsesProxy(url, no_proxy != nullptr ? no_proxy : "localhost,127.0.0.0/8,::1")
             ? proxy
             : std::string();
}

void PrepareCertificateCheck(CURL* curl, const std::string& url, CertificateCheck& check) {
  check.curl = curl;
  check.host = PartsOfUrl(url).host;
  check.problem.clear();
  std::lock_guard lock(g_authority_mutex);
  if (!g_authority_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, g_authority_file.c_str());
  }
}

std::string CertificateRefusal(CURLcode code, std::string_view, const CertificateCheck& check) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) {
    return {};
  }
  long result = 0;
  curl_easy_getinfo(check.curl, CURLINFO_SSL_VERIFYRESULT, &result);
  switch (result) {
    case kX509NotYetValid:
      return kCertificateNotYetValid;
    case kX509Expired:
      return kCertificateExpired;
    case kX509UnableToGetIssuer:
    case kX509SelfSigned:
    case kX509SelfSignedInChain:
    case kX509UnableToGetIssuerLocally:
    case kX509UnableToVerifyLeaf:
    case kX509Untrusted:
      return kCertificateUntrusted;
    // curl compares the names itself before it reads OpenSSL's result, and
    // leaves its first value, 1 ("unspecified"), when that comparison fails.
    case kCurlBeforeTheResult:
    case kX509HostnameMismatch:
    case kX509AddressMismatch:
      return kCertificateOtherName;
    default:
      return kCertificateRefused;
  }
}

void SetAuthorityFile(const std::string& pem_path) {
  std::lock_guard lock(g_authority_mutex);
  g_authority_file = pem_path;
}

}  // namespace qvod
