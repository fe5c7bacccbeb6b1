// Why a fetch gave no usable page: kept beside the fetched text so that the CLI
// can say why, while the window stays silent. The XML HTTP component reports
// the same numbers through its "failureKind" member.
#pragma once

#include <string>

namespace qvod {

enum class FetchFailure {
  kNone,           // a body was received (it may still be an error page)
  kNoComponent,    // no HTTP request object could be made
  kRefused,        // the connection was refused or the host not found
  kTimedOut,       // no connection in time, or the transfer stalled
  kTooLarge,       // the body passed the size cap
  kBadUrl,         // a malformed address or a scheme other than http and https
  kOther,          // any other failure of the transfer
  kProxyRefused,   // the proxy refused the connection or the tunnel, or its name was not found
  kProxyTimedOut,  // no connection to the proxy in time
  kCertificate,    // the server's certificate was refused (the message says why)
};

// The last of the numbers above, for a check of a number that arrives as a number.
inline constexpr FetchFailure kLastFetchFailure = FetchFailure::kCertificate;

struct FetchOutcome {
  FetchFailure failure = FetchFailure::kNone;
  int http_status = 0;  // the status of the last response; 0 when none arrived
  std::string message;  // a short English description for the CLI
};

}  // namespace qvod
