/*
 * Drives the MSXML2.XMLHTTP automation component against the shared local HTTP server and checks
 * what it sends and what it reports. Each test creates the object in SetUp, calls open,
 * setRequestHeader and send through the automation slot, then reads properties such as
 * responseBody and status, or compares the requests the server recorded. The server keeps requests
 * across tests, so SetUp clears its record and OnlyRequest expects exactly one. The body cap set
 * in SetUp is 1 MiB and is put back to the defaults in TearDown, so other suites see the normal
 * limits.
 */
#include "fetch/xml_http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "automation/automation.h"
#include "platform/shared_text.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using automation::ObjectSlot;
using testing::LocalHttpServer;
using testing::RecordedRequest;

class XmlHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real time limits: a loaded machine, or a server that takes its time
    // to gzip a large body, must never make a good transfer look stalled.
    HttpLimits limits;
    limits.max_body = 1 << 20;
    SetHttpLimits(limits);
    RegisterXmlHttpComponent();
    // Both the fixture and the tests depend on this object existing; a failed Create stops the
    // test before any call is made on an empty slot.
    ASSERT_TRUE(request_.Create("MSXML2.XMLHTTP"));
    // Anything a previous test sent is dropped here, so OnlyRequest and Requests count only this
    // test's traffic.
    server_.ClearRequests();
  }
  void TearDown() override { SetHttpLimits(HttpLimits{}); }

  // Returns the one request the server saw since SetUp.
  RecordedRequest OnlyRequest() const {
    // When the count check fails, an empty request is returned instead of indexing an empty
    // vector, so the caller's checks fail without a crash.
    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.front();
  }

  // Returns the value of the first recorded header whose name matches by MemberIs, or the marker
  // "<absent>", which lets a test tell a missing header from one sent with an empty value.
  static std::string Header(const RecordedRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
      if (automation::MemberIs(key, name)) {
        return value;
      }
    }
    return "<absent>";
  }

  // A reference to the one server shared by every test; its stored pages and recorded requests
  // outlive the fixture.
  LocalHttpServer& server_ = LocalHttpServer::Get();
  ObjectSlot request_;
};

TEST_F(XmlHttpTest, BothProgIdsMakeTheComponent) {
  ObjectSlot other;
  EXPECT_TRUE(other.Create("Microsoft.XMLHTTP"));
}

// A 404 is a normal reply and not a transfer failure: failureKind stays kNone while failureText
// still names the status, and the error page's own body is kept.
TEST_F(XmlHttpTest, ReportsStatusAndKeepsTheBodyOfAnErrorPage) {
  request_.Call("open", {"GET", server_.Url("/status/404"), false});
  request_.Call("send", {""});
  EXPECT_EQ(request_.GetBytes("responseBody"), "error 404");
  EXPECT_EQ(request_.GetNumber("status"), 404);
  EXPECT_EQ(request_.GetText("statusText"), "Not Found");
  EXPECT_EQ(request_.GetNumber("failureKind"), static_cast<int>(FetchFailure::kNone));
  EXPECT_EQ(request_.GetText("failureText"), "HTTP status 404 Not Found");
}

TEST_F(XmlHttpTest, SendsABrowserUserAgentAndTheHeadersAsSet) {
  // The lowercase method must go out as "GET", and the string given to send must not become a body
  // on a GET.
  request_.Call("open", {"get", server_.Url("/echo"), false});
  request_.Call("setRequestHeader", {"X-First", "1"});
  request_.Call("setRequestHeader", {"X-Second", "2"});
  request_.Call("setRequestHeader", {"X-Empty", ""});
  request_.Call("send", {"ignored on a GET"});
  const RecordedRequest seen = OnlyRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.body, "");
  // rfind with position 0 is a starts-with test: it returns 0 only when the User-Agent begins with
  // the given prefix.
  EXPECT_EQ(Header(seen, "User-Agent").rfind("Mozilla/5.0 (X11; Linux x86_64)", 0), 0u);
  EXPECT_EQ(Header(seen, "X-Empty"), "");
  std::vector<std::string> ours;
  for (const auto& [name, value] : seen.headers) {
    if (name.rfind("X-", 0) == 0) {
      ours.push_back(name + "=" + value);
    }
  }
  // Only the test's own X- headers are collected, so this checks that they reach the server in the
  // order they were set, with the empty value kept.
  EXPECT_EQ(ours, (std::vector<std::string>{"X-First=1", "X-Second=2", "X-Empty="}));
}

TEST_F(XmlHttpTest, RefusesHeadersThatWouldSplitTheRequest) {
  request_.Call("open", {"GET", server_.Url("/echo"), false});
  request_.Call("setRequestHeader", {"X-Ok", "1"});
  // Four refusals: CR LF inside a value, CR LF inside a name, an empty name, and a space in a
  // name. Each Invoke must return false.
  const automation::Variant bad_args[][2] = {
      {"X-Bad", "1\r\nX-Injected: yes"}, {"X-Bad\r\nX-Injected", "yes"}, {"", "v"}, {"X Bad", "v"}};
  for (const auto& args : bad_args) {
    automation::Variant ignored;
    EXPECT_FALSE(
        request_.Get()->Invoke("setRequestHeader", automation::CallKind::kMethod, args, ignored));
  }
  request_.Call("send");
  // The accepted X-Ok header does not save the request from being checked here; the point is that
  // no injected header line reached the server.
  EXPECT_EQ(Header(OnlyRequest(), "X-Injected"), "<absent>");
}

TEST_F(XmlHttpTest, SendsNonAsciiAddressesPercentEncodedAsUtf8) {
  // The path is given as GBK bytes with a raw space; the server must see the UTF-8
  // percent-encoding of those characters and the space as %20.
  const std::string path = "/" + testing::Gbk("中文") + "?q=a b";
  request_.Call("open", {"GET", server_.Url(path), false});
  request_.Call("send");
  EXPECT_EQ(OnlyRequest().path, "/%E4%B8%AD%E6%96%87?q=a%20b");
}

TEST_F(XmlHttpTest, CorrectsAContentLengthThatDisagreesWithTheBody) {
  request_.Call("open", {"POST", server_.Url("/echo"), false});
  // The declared length of 3 disagrees with the 7-byte body; the request must announce 7 and carry
  // all seven bytes.
  request_.Call("setRequestHeader", {"Content-Length", "3"});
  request_.Call("send", {"seven!!"});
  const RecordedRequest seen = OnlyRequest();
  EXPECT_EQ(Header(seen, "Content-Length"), "7");
  EXPECT_EQ(seen.body, "seven!!");
}

TEST_F(XmlHttpTest, APostRedirectedToAGetSendsNoBodyAndDoesNotHang) {
  server_.Put("/after-post", "landed");
  request_.Call("open", {"POST", server_.Url("/redirect?to=/after-post"), false});
  request_.Call("setRequestHeader", {"Content-Type", "application/x-www-form-urlencoded"});
  // The explicit Content-Length must not follow the POST onto the redirected GET: a body-less
  // request announcing 7 bytes would leave the server waiting for bytes that never come.
  request_.Call("setRequestHeader", {"Content-Length", "7"});
  request_.Call("send", {"abcdefg"});
  EXPECT_EQ(request_.GetBytes("responseBody"), "landed");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(Header(requests[1], "Content-Length"), "<absent>");
}

TEST_F(XmlHttpTest, TakingTheBodyHandsItOverOnce) {
  server_.Put("/page", "the whole page");
  request_.Call("open", {"GET", server_.Url("/page"), false});
  request_.Call("send");
  EXPECT_EQ(request_.GetBytes("responseBody"), "the whole page");
  EXPECT_EQ(request_.GetBytes("takeResponseBody"), "the whole page");
  // takeResponseBody moves the body out, so a second read finds it empty, while status is left as
  // it was.
  EXPECT_EQ(request_.GetBytes("responseBody"), "");
  EXPECT_EQ(request_.GetNumber("status"), 200);
}

// The body as a text ends before its first NUL, wherever in the arriving body
// that stands: in the first piece curl hands over or in a later one.
TEST_F(XmlHttpTest, TakingTheBodyAsATextCutsItBeforeItsFirstNul) {
  const std::string long_run(900 << 10, 'm');  // more than one piece, within the cap
  const struct {
    const char* name;
    std::string body;
    std::string text;
  } cases[] = {
      {"no NUL", "plain page", "plain page"},
      {"NUL first", std::string("\0after", 6), ""},
      {"NUL inside", std::string("before\0after\0", 14), "before"},
      {"NUL last", std::string("all\0", 4), "all"},
      {"NUL in a later piece", long_run + std::string("\0tail", 5), long_run},
      {"no NUL in a long body", long_run, long_run},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Put("/nul", c.body);
    request_.Call("open", {"GET", server_.Url("/nul"), false});
    request_.Call("send");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing bodies of about 900 KiB.
    EXPECT_TRUE(request_.GetBytes("responseBody") == c.body);
    EXPECT_TRUE(request_.CallText("takeResponseText") == c.text);
    // The same request object and path serve every case; Put replaces the page, and each send must
    // replace the body left by the last case.
    EXPECT_EQ(request_.CallText("takeResponseText"), "") << "taken once";
  }
}

// Returns the first size bytes of the numbered lines that /counted serves.
std::string CountedLines(std::size_t size) {
  std::string text;
  text.reserve(size + 8);
  char line[16];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(line, sizeof line, "%07d\n", i);
    text += line;
  }
  text.resize(size);
  return text;
}

// Bodies of several megabytes arrive whole and in order however the server
// sends them: with their length announced, gzip-encoded with the encoded
// length announced, or chunked with no length. The cap counts decoded bytes
// whichever way they come. Each body is gathered into memory that held
// another text (the spare buffer), of which it keeps nothing.
TEST_F(XmlHttpTest, LargeBodiesArriveWholeHoweverTheyAreSent) {
  // kCap is 4 MiB (4194304 bytes); kSize is 3 MiB plus 12345, that is 3158073 bytes, so the first
  // four cases stay well under the cap.
  constexpr std::size_t kCap = std::size_t{4} << 20;
  HttpLimits limits = GetHttpLimits();
  limits.max_body = kCap;
  SetHttpLimits(limits);
  ObjectSlot request;
  ASSERT_TRUE(request.Create("MSXML2.XMLHTTP"));
  constexpr std::size_t kSize = (std::size_t{3} << 20) + 12345;
  const struct {
    const char* name;
    std::string query;
    std::size_t size;
    bool arrives;
  } cases[] = {
      {"length announced", "", kSize, true},
      {"gzip, encoded length announced", "&gzip=1", kSize, true},
      {"chunked, no length", "&chunked=1", kSize, true},
      {"gzip and chunked", "&gzip=1&chunked=1", kSize, true},
      {"chunked, exactly the cap", "&chunked=1", kCap, true},
      {"gzip, exactly the cap", "&gzip=1", kCap, true},
      {"chunked, one byte over the cap", "&chunked=1", kCap + 1, false},
      {"gzip, one byte over the cap", "&gzip=1", kCap + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 8 MiB of '#' fill the spare buffer before each case; a body matching CountedLines proves
    // that none of that filler is left in it.
    platform::KeepSpareBuffer(std::string(kCap * 2, '#'));
    // Each case's query begins with "&" because it is appended after the bytes parameter.
    const std::string url = server_.Url("/counted?bytes=" + std::to_string(c.size) + c.query);
    request.Call("open", {"GET", url, false});
    request.Call("send");
    const std::string body = request.GetBytes("takeResponseBody");
    if (c.arrives) {
      EXPECT_EQ(request.GetNumber("failureKind"), static_cast<int>(FetchFailure::kNone));
      EXPECT_EQ(body.size(), c.size);
      EXPECT_TRUE(body == CountedLines(c.size)) << "the body differs from the page";
    } else {
      // With gzip, the encoded size is below the cap, so this refusal shows that the decoded byte
      // count is what the cap measures.
      EXPECT_EQ(request.GetNumber("failureKind"), static_cast<int>(FetchFailure::kTooLarge));
      EXPECT_EQ(body, "");
    }
  }
}

// No open has been called yet: the getters return empty or zero, while send, setRequestHeader and
// an open whose method contains a space each return false.
TEST_F(XmlHttpTest, CallsOutOfOrderFailQuietly) {
  EXPECT_EQ(request_.GetBytes("responseBody"), "");
  EXPECT_EQ(request_.GetBytes("takeResponseBody"), "");
  EXPECT_EQ(request_.GetNumber("status"), 0);
  automation::Variant ignored;
  const automation::Variant body[] = {"x"};
  EXPECT_FALSE(request_.Get()->Invoke("send", automation::CallKind::kMethod, body, ignored));
  const automation::Variant header[] = {"X-A", "1"};
  EXPECT_FALSE(
      request_.Get()->Invoke("setRequestHeader", automation::CallKind::kMethod, header, ignored));
  const automation::Variant bad_method[] = {"GE T", server_.Url("/echo"), false};
  EXPECT_FALSE(request_.Get()->Invoke("open", automation::CallKind::kMethod, bad_method, ignored));
  // status is read-only, so writing it fails; and none of these calls may have reached the server.
  EXPECT_FALSE(request_.Put("status", 200));
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace qvod
