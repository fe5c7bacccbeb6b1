// The system's own network settings, changed by a test for as long as an
// object lives and put back as they were: which proxy the system names, and
// which authorities it trusts. Each system has its own means (Linux: the
// environment and the XML HTTP component's authority file; Windows: the
// current user's Internet settings and certificate store in the registry of
// the Wine prefix).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace qvod::testing {

struct ProxySettings {
  std::string proxy;       // "HOST:PORT", for http and https; empty for none
  std::string bypass;      // the system's bypass list in its own form; empty for none
  std::string script_url;  // Windows: the address of a proxy script (PAC); empty for none
};

// Makes the system name settings as its proxy. Linux: http_proxy and
// https_proxy, and no_proxy when bypass is given (unset otherwise); the other
// proxy variables are unset. Windows: the current user's Internet settings,
// both as Windows' own binary DefaultConnectionSettings (which WinHTTP reads,
// under Wine as on Windows) and as the ProxyEnable, ProxyServer,
// ProxyOverride and AutoConfigURL values that older programs read; automatic
// detection off. Under Wine the registry is the prefix's, shared with every
// program that runs in it meanwhile: the tests that set it hold the CTest
// resource lock "internet_settings".
class SystemProxySettings {
 public:
  explicit SystemProxySettings(const ProxySettings& settings);
  ~SystemProxySettings();
  SystemProxySettings(const SystemProxySettings&) = delete;
  SystemProxySettings& operator=(const SystemProxySettings&) = delete;

 private:
  // What was there before, by name; nothing for a value that was absent.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Makes the system trust the local server's test authority. Linux: the XML
// HTTP component verifies against its file (SetAuthorityFile). Windows: it is
// added to the current user's root store (CertAddEncodedCertificateToStore),
// where Schannel and CryptoAPI look, and removed again at the end. (On a real
// Windows that addition asks the user to confirm; Wine does not ask.)
class TrustedTestAuthority {
 public:
  explicit TrustedTestAuthority(const TlsEndpoints& tls);
  ~TrustedTestAuthority();
  TrustedTestAuthority(const TrustedTestAuthority&) = delete;
  TrustedTestAuthority& operator=(const TrustedTestAuthority&) = delete;

 private:
  std::string der_;  // Windows: the authority's certificate, as it went into the store
};

}  // namespace qvod::testing
