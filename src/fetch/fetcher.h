// The page fetcher: FetchUrl gets the body of one URL through the XML HTTP
// request object in HttpRequester, on a fetch worker thread of its own, and
// hands it back as a text of raw bytes (cut before the first NUL). The body is
// left in ResponseText, which keeps it until the next fetch brings another.
#pragma once

#include <cstdint>
#include <string>

#include "core/shared_state.h"
#include "platform/shared_text.h"

namespace qvod {

// Returns the body of url. method "POST" in any letter case makes a POST, any
// other a GET; body is the request body; time_limit_ms 0 means no limit. Returns
// an empty text when nothing was received. Holds the fetcher's globals for the
// whole call, so calls from several threads run one after the other.
std::string FetchUrl(const std::string& url, const std::string& method = {},
                     const std::string& body = {}, std::int32_t time_limit_ms = 0);

// FetchUrl of url alone (a GET without a time limit), as the channels fetch a
// page: returns the text that ResponseText keeps, shared rather than copied.
platform::SharedText FetchPage(const std::string& url);

// A page and why it came as it did (kNone when a body arrived).
struct FetchedPage {
  platform::SharedText text;
  FetchOutcome outcome;
};

// Fetches url as FetchPage does (a GET without a time limit, the body cut
// before its first NUL), but on the calling thread with a request object of
// its own, made for this call and released after it; the fetcher's globals
// are left alone. Calls on several threads run at once. The calling thread
// holds an AutomationScope.
FetchedPage FetchPageAlone(const std::string& url);

// Returns why the last fetch gave what it gave (kNone when a body arrived).
FetchOutcome LastFetchOutcome();

// The body of the fetch worker thread.
void FetchWorker();

}  // namespace qvod
