// Our "MSXML2.XMLHTTP" component against the system's (Wine's msxml3, through
// the COM backend), on pages served by the local test server: both make the
// fetcher's requests (GET, and POST with a body) with the headers the fetcher
// sets, and give "responseBody". Compared: the body bytes (a NUL kept), and
// the requests as the server recorded them: method, path, body and the values
// of the headers the program sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "differential.h"
#include "fetch/xml_http.h"
#include "platform/gbk_text.h"
#include "support/page_generator.h"
#include "test_support.h"

namespace qvod::differential {
namespace {

using automation::CreateObject;
using automation::CreateSystemObject;
using automation::ObjectSlot;
using qvod::testing::Gbk;
using qvod::testing::LocalHttpServer;
using qvod::testing::RecordedRequest;

// The headers the program sets, whose values must arrive as set.
constexpr const char* kSetHeaders[] = {"Content-Type", "Content-Length", "Accept-Language"};

struct Exchange {
  std::string body;
  // Per request the server saw: method, path, body and the set headers' values.
  std::vector<std::string> requests;
  bool operator==(const Exchange&) const = default;
};

struct Case {
  std::string path;
  bool post = false;
  std::string request_body = {};
};

// Makes the request as the fetcher does and returns what came back and what
// the server saw.
Exchange Fetch(const ObjectSlot& request, const Case& c) {
  LocalHttpServer& server = LocalHttpServer::Get();
  server.ClearRequests();
  if (c.post) {
    request.Call("open", {"POST", server.Url(c.path), false});
    request.Call("setRequestHeader", {"Content-Type", "application/x-www-form-urlencoded"});
    request.Call("setRequestHeader", {"Content-Length", std::to_string(c.request_body.size())});
  } else {
    request.Call("open", {"GET", server.Url(c.path), false});
    request.Call("setRequestHeader", {"Content-Type", "text/XML"});
  }
  request.Call("setRequestHeader", {"Accept-Language", "zh-cn"});
  request.Call("send", {c.request_body});
  Exchange exchange;
  exchange.body = request.GetBytes("responseBody");
  for (const RecordedRequest& r : server.Requests()) {
    std::string seen = r.method + " " + r.path + " body \"" + Shown(r.body) + "\"";
    for (const char* name : kSetHeaders) {
      for (const auto& [header, value] : r.headers) {
        if (platform::FoldedEqual(header, name)) {
          seen += std::string(", ") + name + ": " + value;
        }
      }
    }
    exchange.requests.push_back(seen);
  }
  return exchange;
}

// A known difference: a rule of ours that the system's object does not follow.
struct KnownDifference {
  const char* name;
  bool (*explains)(const Case& c, const Exchange& ours, const Exchange& theirs);
};

const KnownDifference kKnownDifferences[] = {
    // Ours decodes a deflate-encoded body as it does a gzip one; the system's
    // object gives no body at all.
    {"deflate decoded by ours only",
     [](const Case& c, const Exchange& ours, const Exchange& theirs) {
       return c.path.starts_with("/deflate?body=") && ours.body == "deflate body" &&
              theirs.body.empty() && ours.requests == theirs.requests;
     }},
    // Ours sends the headers as set on every request, also on those that
    // follow a redirect; the system's object leaves "Content-Type" off those.
    {"Content-Type kept after a redirect by ours only",
     [](const Case& c, const Exchange& ours, const Exchange& theirs) {
       if (!c.path.starts_with("/redirect?") || ours.body != theirs.body ||
           ours.requests.size() != theirs.requests.size() || ours.requests.size() < 2 ||
           ours.requests[0] != theirs.requests[0]) {
         return false;
       }
       constexpr std::string_view kType = ", Content-Type: text/XML";
       for (std::size_t i = 1; i < ours.requests.size(); ++i) {
         std::string without = ours.requests[i];
         const std::size_t at = without.find(kType);
         if (at == std::string::npos) {
           return false;
         }
         without.erase(at, kType.size());
         if (without != theirs.requests[i]) {
           return false;
         }
       }
       return true;
     }},
    // Ours sends a text body as its bytes, GBK, which is what the program's
    // "Content-Length" counts; the system's object sends it as UTF-8, and the
    // server then reads only as many bytes as "Content-Length" announced.
    {"a text body goes out as GBK in ours, as UTF-8 in the system's",
     [](const Case& c, const Exchange& ours, const Exchange& theirs) {
       const std::string utf8 = qvod::testing::Utf8(c.request_body);
       if (!c.post || utf8 == c.request_body || ours.body != theirs.body ||
           ours.requests.size() != 1 || theirs.requests.size() != 1) {
         return false;
       }
       const std::string sent = "body \"" + Shown(c.request_body) + "\"";
       const std::string read = "body \"" + Shown(utf8.substr(0, c.request_body.size())) + "\"";
       std::string mended = theirs.requests[0];
       const std::size_t at = mended.find(read);
       if (ours.requests[0].find(sent) == std::string::npos || at == std::string::npos) {
         return false;
       }
       mended.replace(at, read.size(), sent);
       return mended == ours.requests[0];
     }},
};

std::string Describe(const Exchange& e) {
  std::string out = std::to_string(e.body.size()) + " bytes \"" + Shown(e.body, 80) + "\"";
  for (const std::string& r : e.requests) {
    out += "\n  " + r;
  }
  return out;
}

TEST(XmlHttpDifferentialTest, OursAgreesWithTheSystemsRequestObject) {
  automation::InitializeThread();
  RegisterXmlHttpComponent();
  ASSERT_NE(CreateSystemObject("MSXML2.XMLHTTP"), nullptr) << "the system has no MSXML2.XMLHTTP";

  LocalHttpServer& server = LocalHttpServer::Get();
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) {
    all_bytes += static_cast<char>(b);
  }
  server.Put("/d/ascii.html", "<html><body>hello</body></html>");
  server.Put("/d/gbk.html", bench::MakePage(4000, 700).text, 200, "text/html; charset=gbk");
  server.Put("/d/utf8.html", "<p>\xE5\xBD\xB1\xE9\x9F\xB3</p>", 200, "text/html; charset=utf-8");
  server.Put("/d/nul", std::string("before\0after", 12), 200, "text/plain");
  server.Put("/d/binary", all_bytes, 200, "application/octet-stream");
  server.Put("/d/empty", "", 200, "text/plain");
  server.Put("/d/missing", "<h1>not here</h1>", 404);
  server.Put("/d/broken", "<h1>broken</h1>", 500);
  server.Put("/d/large", bench::MakePage(300000, 2048).text);
  server.Put("/d/query?id=4983&x=1", "query page");
  server.Put("/d/post", "posted");

  const std::vector<Case> cases = {
      {"/d/ascii.html"},
      {"/d/gbk.html"},
      {"/d/utf8.html"},
      {"/d/nul"},
      {"/d/binary"},
      {"/d/empty"},
      {"/d/missing"},
      {"/d/broken"},
      {"/d/large"},
      {"/d/query?id=4983&x=1"},
      {"/status/403"},
      {"/gzip?body=gzip%20body"},
      {"/deflate?body=deflate%20body"},
      {"/redirect?to=/d/ascii.html"},
      {"/d/post", true, "a=1&b=two"},
      {"/d/post", true, ""},
      {"/d/post", true, Gbk("q=影音&r=%7C")},
  };

  Tally tally("MSXML2.XMLHTTP");
  for (const Case& c : cases) {
    // One object of each kind per case, as a fresh program would have.
    const Exchange ours = Fetch(ObjectSlot(CreateObject("MSXML2.XMLHTTP")), c);
    const Exchange theirs = Fetch(ObjectSlot(CreateSystemObject("MSXML2.XMLHTTP")), c);
    if (ours == theirs) {
      tally.Agreement();
      continue;
    }
    const KnownDifference* known = nullptr;
    for (const KnownDifference& k : kKnownDifferences) {
      if (k.explains(c, ours, theirs)) {
        known = &k;
      }
    }
    if (known != nullptr) {
      tally.Named(known->name);
      continue;
    }
    tally.Unexplained();
    ADD_FAILURE() << (c.post ? "POST " : "GET ") << c.path << "\nours: " << Describe(ours)
                  << "\nsystem's: " << Describe(theirs);
  }
  tally.Print();
  EXPECT_EQ(tally.cases(), tally.agreements() + tally.named());
  automation::UninitializeThread();
}

}  // namespace
}  // namespace qvod::differential
