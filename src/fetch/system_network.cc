/*
 * Splits a URL with curl's own parser into the scheme, host and port that the proxy and
 * certificate choices need. The scheme and host are lower-cased, and an IPv6 host loses its
 * brackets. A parse failure returns every part empty and the port zero.
 */
#include "fetch/system_network.h"

#include <algorithm>
#include <memory>

#include "platform/gbk_text.h"

namespace qvod {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns a part of url, or empty.
std::string Part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  // A failed or null part gives an empty string; copying lets the curl-owned text be freed with
  // curl_free at once.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
    return {};
  }
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

UrlParts PartsOfUrl(const std::string& url) {
  const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  UrlParts parts;
  parts.scheme = platform::LowerAscii(Part(parsed.get(), CURLUPART_SCHEME, 0));
  parts.host = platform::LowerAscii(Part(parsed.get(), CURLUPART_HOST, 0));
  if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none; a port that is not one
  // to five digits leaves port at zero.
  const std::string port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), digit)) {
    parts.port = std::stol(port);
  }
  return parts;
}

}  // namespace qvod
