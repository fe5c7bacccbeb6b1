// The XML HTTP request component over libcurl, registered as "MSXML2.XMLHTTP"
// and "Microsoft.XMLHTTP".
//
// Members: "open"(method, url, async), "setRequestHeader"(name, value),
// "send"(body), "responseBody" (byte array), "status", "statusText", "abort"
// (forgets the request and its response), and three of its own: for the reason
// of a failed send "failureKind" (the number of a FetchFailure, core/fetch_failure.h) and
// "failureText", and "takeResponseBody", which gives "responseBody" and leaves
// the object an empty body, so that a large body is handed over, not copied,
// and "takeResponseText", which does the same with the body as a text: its
// bytes before the first NUL byte.
//
// Requests are synchronous. The headers go out as set, with a browser-like
// User-Agent. Up to 10 redirects are followed; gzip and deflate are accepted
// and decoded. Only http and https are allowed, for the first request and for
// every redirect. One curl handle per object, used by one thread at a time.
//
// Each request and each redirect goes through the proxy that the system's
// settings name for its address (system_network.h), or as SetProxyChoice
// says. HTTPS is always verified against the system's trust store; nothing
// turns that off.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/fetch_failure.h"

namespace qvod {

struct HttpLimits {
  // Give up when no connection is made within this time.
  std::chrono::milliseconds connect_timeout{15000};
  // Give up when fewer than stall_bytes arrive within stall_time.
  std::chrono::milliseconds stall_time{30000};
  long stall_bytes = 1024;
  // Refuse a body (counted decoded) larger than this.
  std::uint64_t max_body = 64ull << 20;
};

// Where the transfers go.
struct ProxyChoice {
  enum class Kind {
    kSystem,  // through the proxy that the system's settings name for each address
    kNone,    // straight to every server
    kProxy,   // through proxy for every address, this machine's own too
  };
  Kind kind = Kind::kSystem;
  std::string proxy;  // kProxy: "http://HOST:PORT" (the scheme may be left out)
};

// Registers the component under both ProgIDs.
void RegisterXmlHttpComponent();

// Sets the limits for objects made from now on (tests shorten them).
void SetHttpLimits(const HttpLimits& limits);
// Returns the limits that objects made now get.
HttpLimits GetHttpLimits();

// Sets where the transfers of every object go from now on (the CLI's --proxy
// and --no-proxy). The default is ProxyChoice::Kind::kSystem.
void SetProxyChoice(const ProxyChoice& choice);
ProxyChoice GetProxyChoice();

// Linux: verifies servers against the authorities of the PEM file pem_path
// instead of the system's bundle; empty for the bundle again. Tests name
// their own authority here; the programs never call it. Windows trusts the
// system's certificate store only, and there this does nothing: tests add
// their authority to the store.
void SetAuthorityFile(const std::string& pem_path);

}  // namespace qvod
