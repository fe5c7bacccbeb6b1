/*
 * Sets the proxy environment variables and the XML HTTP component's authority file for as long as
 * a SystemProxySettings or TrustedTestAuthority lives. Each constructor saves or installs a
 * setting, and each destructor puts it back.
 */
#include <stdlib.h>

#include "fetch/xml_http.h"
#include "support/system_settings.h"

namespace qvod::testing {
namespace {

constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

void Set(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

SystemProxySettings::SystemProxySettings(const ProxySettings& settings) {
  for (const char* name : kProxyVariables) {
    const char* old = getenv(name);
    // Every listed variable is saved and then unset, so the destructor also restores the
    // upper-case forms that this constructor never sets.
    saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    unsetenv(name);
  }
  if (!settings.proxy.empty()) {
    setenv("http_proxy", ("http://" + settings.proxy).c_str(), 1);
    setenv("https_proxy", ("http://" + settings.proxy).c_str(), 1);
  }
  if (!settings.bypass.empty()) {
    setenv("no_proxy", settings.bypass.c_str(), 1);
  }
}

SystemProxySettings::~SystemProxySettings() {
  for (const auto& [name, value] : saved_) {
    Set(name.c_str(), value);
  }
}

TrustedTestAuthority::TrustedTestAuthority(const TlsEndpoints& tls) {
  SetAuthorityFile(tls.authority_file);
}

TrustedTestAuthority::~TrustedTestAuthority() { SetAuthorityFile({}); }

}  // namespace qvod::testing
