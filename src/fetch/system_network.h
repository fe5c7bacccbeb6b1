// What each system adds to a transfer of the XML HTTP component: the proxy
// that its settings name for an address, and its own check of the server's
// certificate. system_network_posix.cc reads the environment as libcurl does
// and lets OpenSSL check certificates; system_network_win32.cc reads the
// current user's Internet settings through WinHTTP and checks certificates
// through CryptoAPI as well as Schannel.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace qvod {

// Why a server's certificate was refused, in the CLI's words.
inline constexpr char kCertificateUntrusted[] =
    "the server's certificate is not signed by a trusted authority";
inline constexpr char kCertificateExpired[] = "the server's certificate has expired";
inline constexpr char kCertificateNotYetValid[] = "the server's certificate is not valid yet";
inline constexpr char kCertificateOtherName[] = "the server's certificate is for another name";
inline constexpr char kCertificateRefused[] = "the server's certificate was not accepted";

// The parts of a URL that the proxy and the certificate depend on.
struct UrlParts {
  std::string scheme;  // in lower case
  std::string host;    // in lower case; an IPv6 address without its brackets
  long port = 0;       // the scheme's default when the URL names none
};

// Releases what the transfers of the calling thread left in the TLS library
// for that thread (OpenSSL's per-thread state on Linux; nothing under
// Schannel). Run at the end of every worker (SetWorkerThreadEnd), so that it
// is done before the worker counts as ended and not as the thread exits.
void EndNetworkThread();

// Returns the parts of url as curl reads it; all empty when it cannot.
UrlParts PartsOfUrl(const std::string& url);

// Returns the proxy that the system's settings name for url (a URL as curl
// takes it), as curl takes it ("http://HOST:PORT"); empty for a direct
// connection. 127.0.0.1, the rest of 127.0.0.0/8, ::1 and localhost are
// reached directly unless the settings say otherwise.
std::string SystemProxyFor(const std::string& url);

// The system's part in checking the server's certificate on one exchange.
struct CertificateCheck {
  CURL* curl = nullptr;
  std::string host;     // the name or address that the certificate must be for
  std::string problem;  // why the check refused the certificate; empty if it did not
};

// Sets curl's options so that the exchange with url verifies the server's
// certificate the system's way, and readies check for it. check must live
// until the exchange has ended.
void PrepareCertificateCheck(CURL* curl, const std::string& url, CertificateCheck& check);

// Returns why the server's certificate was refused, when that is why the
// exchange ended with code and curl's message detail (one of the texts
// above); empty otherwise.
std::string CertificateRefusal(CURLcode code, std::string_view detail,
                               const CertificateCheck& check);

}  // namespace qvod
