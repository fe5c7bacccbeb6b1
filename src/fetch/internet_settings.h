// The rules of Windows' Internet settings for a fixed proxy, which WinHTTP
// hands over as two texts (WinHttpGetIEProxyConfigForCurrentUser) but applies
// only inside its own sessions: which proxy a scheme uses, and which hosts
// bypass it. Plain text rules, so they are tested on every system; only
// system_network_win32.cc uses them.
#pragma once

#include <string>
#include <string_view>

namespace qvod {

// Returns the proxy that proxy_server (the settings' "ProxyServer" text)
// names for scheme, as curl takes it ("http://HOST:PORT"); empty when it names
// none for that scheme. The text is one "HOST:PORT" for every scheme, or
// entries "SCHEME=HOST:PORT" separated by ";" or blanks.
std::string ProxyForScheme(std::string_view proxy_server, std::string_view scheme);

// Returns the first proxy of a list that WinHttpGetProxyForUrl gives
// ("HOST:PORT; HOST:PORT ..."), as curl takes it; empty for none.
std::string FirstProxyOf(std::string_view proxy_list);

// Returns true when host is this machine's own: localhost, an address of
// 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string_view host);

// Returns true when the bypass list ("ProxyOverride") sends this machine's
// own hosts through the proxy: it holds "<-loopback>".
bool BypassListKeepsLoopback(std::string_view bypass);

// Returns true when a request to host (lower case, an IPv6 address without
// brackets) at port with scheme goes straight to the server under the bypass
// list: entries separated by ";", "," or blanks, each a host pattern where
// "*" stands for any run of characters, optionally with "SCHEME://" before
// and ":PORT" after it; "<local>" for any host name without a dot. This
// machine's own hosts bypass the proxy unless the list holds "<-loopback>".
bool BypassesProxy(std::string_view bypass, std::string_view scheme, std::string_view host,
                   long port);

}  // namespace qvod
