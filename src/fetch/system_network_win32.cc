// Windows: the proxy comes from the current user's Internet settings through
// WinHTTP, and the server's certificate is checked twice: by Schannel in the
// handshake, and then, before the request goes out, through CryptoAPI against
// the same certificate store. The second check is what holds where Schannel
// checks nothing: Wine's Schannel (over GnuTLS) accepts any certificate.
#include <winsock2.h>
// winsock2.h before windows.h, which the others build on.
#include <windows.h>
// After windows.h.
#include <wincrypt.h>
#include <winhttp.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <cstdio>
#include <string>

#include "fetch/internet_settings.h"
#include "fetch/system_network.h"
#include "fetch/xml_http.h"
#include "platform/wide_string_win32.h"

namespace qvod {
namespace {

// The WinHTTP session that proxy scripts and automatic detection run in. It
// lives as long as the process, so that WinHTTP's cache of what it detected
// and downloaded serves every transfer.
HINTERNET ProxySession() {
  static const HINTERNET session = [] {
    const HINTERNET opened = WinHttpOpen(L"qvodgrab", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (opened != nullptr) {
      // Bounds for fetching a proxy script: resolve, connect, send, receive.
      WinHttpSetTimeouts(opened, 10000, 10000, 10000, 10000);
    }
    return opened;
  }();
  return session;
}

// The settings of WinHttpGetIEProxyConfigForCurrentUser, freed at the end.
struct UserProxyConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool read = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE;
  ~UserProxyConfig() {
    for (wchar_t* text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
      if (text != nullptr) {
        GlobalFree(text);
      }
    }
  }
  UserProxyConfig() = default;
  UserProxyConfig(const UserProxyConfig&) = delete;
  UserProxyConfig& operator=(const UserProxyConfig&) = delete;
};

std::string Narrow(const wchar_t* text) {
  return text != nullptr ? platform::WideToUtf8(text) : std::string();
}

// Returns the proxy that a proxy script or automatic detection names for url;
// nothing when neither gives an answer (WinINet then uses the fixed proxy).
bool ScriptedProxyFor(const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config, const std::string& url,
                      std::string& proxy) {
  const HINTERNET session = ProxySession();
  if (session == nullptr) {
    return false;
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (config.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (config.lpszAutoConfigUrl != nullptr) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  const std::wstring wide_url = platform::Utf8ToWide(url);
  if (!WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info)) {
    return false;
  }
  proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
              ? FirstProxyOf(Narrow(info.lpszProxy))
              : std::string();
  for (wchar_t* text : {info.lpszProxy, info.lpszProxyBypass}) {
    if (text != nullptr) {
      GlobalFree(text);
    }
  }
  return true;
}

// Returns why the certificate chain of cert is refused for host, or empty.
// The chain's own state is read before the SSL policy, because Wine's policy
// passes a chain that ends below any trusted authority. Revocation is left
// to Schannel.
std::string ChainProblem(PCCERT_CONTEXT cert, const std::string& host) {
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chain_para, 0, nullptr,
                               &chain)) {
    return kCertificateRefused;
  }
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  std::wstring server_name = platform::Utf8ToWide(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
  ssl_para.cbSize = sizeof ssl_para;
  ssl_para.dwAuthType = AUTHTYPE_SERVER;
  ssl_para.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy_para{};
  policy_para.cbSize = sizeof policy_para;
  policy_para.pvExtraPolicyPara = &ssl_para;
  CERT_CHAIN_POLICY_STATUS policy{};
  policy.cbSize = sizeof policy;
  const bool checked =
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy_para, &policy);
  CertFreeCertificateChain(chain);

  if ((status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0 ||
      policy.dwError == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) ||
      policy.dwError == static_cast<DWORD>(CERT_E_CHAINING)) {
    return kCertificateUntrusted;
  }
  if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0 ||
      policy.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) {
    return CertVerifyTimeValidity(nullptr, cert->pCertInfo) < 0 ? kCertificateNotYetValid
                                                                : kCertificateExpired;
  }
  if (policy.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
    return kCertificateOtherName;
  }
  if (!checked || status != CERT_TRUST_NO_ERROR || policy.dwError != 0) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " (chain status 0x%08lX, SSL policy 0x%08lX)",
                  static_cast<unsigned long>(status), static_cast<unsigned long>(policy.dwError));
    return kCertificateRefused + std::string(numbers);
  }
  return {};
}

// CURLOPT_PREREQFUNCTION: runs once the connection (and its handshake) is up,
// before the request is sent, and stops the exchange when the server's
// certificate is refused.
int CheckPeerBeforeRequest(void* user, char*, char*, int, int) {
  auto& check = *static_cast<CertificateCheck*>(user);
  const curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(check.curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
      session == nullptr || session->backend != CURLSSLBACKEND_SCHANNEL ||
      session->internals == nullptr) {
    check.problem = kCertificateRefused + std::string(" (no TLS session to check)");
    return CURL_PREREQFUNC_ABORT;
  }
  PCCERT_CONTEXT cert = nullptr;
  if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals),
                              SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
      cert == nullptr) {
    check.problem = kCertificateRefused + std::string(" (the server sent no certificate)");
    return CURL_PREREQFUNC_ABORT;
  }
  check.problem = ChainProblem(cert, check.host);
  CertFreeCertificateContext(cert);
  return check.problem.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

void EndNetworkThread() {}

std::string SystemProxyFor(const std::string& url) {
  const UrlParts parts = PartsOfUrl(url);
  UserProxyConfig settings;
  if (!settings.read) {
    return {};
  }
  const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config = settings.config;
  const std::string bypass = Narrow(config.lpszProxyBypass);
  if (IsLoopbackHost(parts.host) && !BypassListKeepsLoopback(bypass)) {
    return {};
  }
  if (config.fAutoDetect || config.lpszAutoConfigUrl != nullptr) {
    std::string proxy;
    if (ScriptedProxyFor(config, url, proxy)) {
      return proxy;
    }
  }
  if (config.lpszProxy == nullptr || BypassesProxy(bypass, parts.scheme, parts.host, parts.port)) {
    return {};
  }
  return ProxyForScheme(Narrow(config.lpszProxy), parts.scheme);
}

void PrepareCertificateCheck(CURL* curl, const std::string& url, CertificateCheck& check) {
  const UrlParts parts = PartsOfUrl(url);
  check.curl = curl;
  check.host = parts.host;
  check.problem.clear();
  if (parts.scheme != "https") {
    return;
  }
  // Revocation is checked where the certificate names a way to check it, as
  // browsers do; one whose authority publishes no list (a company's own, or
  // the tests') is not refused for that alone.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CheckPeerBeforeRequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &check);
}

std::string CertificateRefusal(CURLcode code, std::string_view detail,
                               const CertificateCheck& check) {
  if (!check.problem.empty()) {
    return check.problem;
  }
  // Schannel refuses in the handshake, before the check above can run, and
  // its reason reaches here only as curl's message, which names Schannel's
  // status (curl returns CURLE_SSL_CONNECT_ERROR for an expired certificate).
  if (code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_SSL_CONNECT_ERROR) {
    return {};
  }
  const std::pair<const char*, const char*> statuses[] = {
      {"SEC_E_UNTRUSTED_ROOT", kCertificateUntrusted},
      {"CERT_E_UNTRUSTEDROOT", kCertificateUntrusted},
      {"CERT_E_CHAINING", kCertificateUntrusted},
      {"SEC_E_CERT_EXPIRED", kCertificateExpired},
      {"CERT_E_EXPIRED", kCertificateExpired},
      {"SEC_E_WRONG_PRINCIPAL", kCertificateOtherName},
      {"CERT_E_CN_NO_MATCH", kCertificateOtherName},
  };
  for (const auto& [status, refusal] : statuses) {
    if (detail.find(status) != std::string_view::npos) {
      return refusal;
    }
  }
  return code == CURLE_PEER_FAILED_VERIFICATION ? kCertificateRefused : std::string();
}

void SetAuthorityFile(const std::string&) {}

}  // namespace qvod
