/*
 * Tests FetchUrl, FetchPage and LastFetchOutcome against the shared local HTTP server: the method
 * and headers sent, the body returned as raw bytes up to the first NUL, the reason given when a
 * transfer fails, reuse of the request object kept in the shared state, the fallback between two
 * ProgIds, and workers that outlive a time limit. Each test starts from a fresh shared state with
 * a 1 MiB body cap. TearDown waits for every worker before dropping the state, so a worker left
 * running by one test cannot write into the next test's state.
 */
#include "fetch/fetcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_state.h"
#include "core/workers.h"
#include "fetch/xml_http.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using testing::ClosedPort;
using testing::LocalHttpServer;
using testing::RecordedRequest;
using namespace std::chrono_literals;

// The headers that the fetcher sets, in the order the server received them.
std::vector<std::string> FetcherHeaders(const RecordedRequest& request) {
  // Only these three names are kept, so headers the transport adds on its own cannot change the
  // comparison.
  std::vector<std::string> out;
  for (const auto& [name, value] : request.headers) {
    if (name == "Content-Type" || name == "Content-Length" || name == "Accept-Language") {
      out.push_back(name + ": " + value);
    }
  }
  return out;
}

class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real time limits: a loaded machine must never make a good fetch
    // look stalled. The stall rule's own cases shorten them against a server
    // that truly stalls.
    HttpLimits limits;
    // 1 << 20 is 1,048,576 bytes; the endless body and the gzip bomb must pass it and end with
    // kTooLarge.
    limits.max_body = 1 << 20;
    SetHttpLimits(limits);
    RegisterXmlHttpComponent();
    InitSharedState();
    // The fixture holds its own reference, which WaitForLateWorkers counts.
    state_ = SharedStateRef();
    server_.ClearRequests();
  }
  void TearDown() override {
    // Workers are awaited before the state is released, and the limits go back to their defaults
    // so the next test does not inherit a shortened one.
    WaitForLateWorkers();
    state_.reset();
    ReleaseSharedState();
    SetHttpLimits(HttpLimits{});
  }

  // Waits until every fetch worker has ended and let go of the shared state.
  void WaitForLateWorkers() {
    ASSERT_TRUE(WaitForWorkers()) << "a fetch worker did not end";
    // Once the workers have ended, at most two owners remain, state_ being one; a higher count
    // means something still holds the state.
    EXPECT_LE(state_.use_count(), 2);
  }

  std::string ResponseText() {
    // A late worker may write ResponseText at any time, so it is read under the same mutex.
    std::lock_guard lock(state_->FetchMutex);
    return state_->ResponseText.str();
  }

  RecordedRequest OnlyRequest() const {
    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    // On an empty list a default request is returned, so the caller's checks fail plainly instead
    // of reading front() of an empty vector.
    return requests.empty() ? RecordedRequest{} : requests.front();
  }

  LocalHttpServer& server_ = LocalHttpServer::Get();
  std::shared_ptr<SharedState> state_;
};

TEST_F(FetcherTest, SendsTheHeadersOfAGetAndOfAPostInOrder) {
  struct Case {
    const char* method;
    std::string body;
    const char* sent_method;
    std::vector<std::string> headers;
  };
  // An empty method sends a GET with text/XML and no Content-Length; a POST always sends
  // Content-Length, even "0". The GBK case is 2 + 1 + 2 = 5 bytes.
  const Case cases[] = {
      {"", "", "GET", {"Content-Type: text/XML", "Accept-Language: zh-cn"}},
      {"POST",
       "",
       "POST",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 0",
        "Accept-Language: zh-cn"}},
      {"POST",
       "a=1&b=2",
       "POST",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 7",
        "Accept-Language: zh-cn"}},
      // The length counts the bytes of the GBK text.
      {"POST",
       testing::Gbk("名=片"),
       "POST",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 5",
        "Accept-Language: zh-cn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " with a body of " + std::to_string(c.body.size()));
    server_.ClearRequests();
    FetchUrl(server_.Url("/echo"), c.method, c.body);
    const RecordedRequest seen = OnlyRequest();
    EXPECT_EQ(seen.method, c.sent_method);
    EXPECT_EQ(FetcherHeaders(seen), c.headers);
    // A GET carries no body at all.
    EXPECT_EQ(seen.body, std::string(c.sent_method) == "POST" ? c.body : "");
  }
}

TEST_F(FetcherTest, OnlyPostInSomeLetterCaseMakesAPost) {
  struct Case {
    const char* method;
    const char* sent;
  };
  // The match is case-blind but exact: a blank on either side or a leading non-ASCII byte makes a
  // GET, and "x=1" is then dropped along with the POST headers.
  const Case cases[] = {
      {"post", "POST"}, {"Post", "POST"}, {"pOsT", "POST"}, {"PUT", "GET"},
      {"HEAD", "GET"},  {"POST ", "GET"}, {" POST", "GET"}, {"\xB0POST", "GET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    server_.ClearRequests();
    FetchUrl(server_.Url("/echo"), c.method, "x=1");
    const RecordedRequest seen = OnlyRequest();
    EXPECT_EQ(seen.method, c.sent);
    if (std::string(c.sent) == "GET") {
      EXPECT_EQ(FetcherHeaders(seen),
                (std::vector<std::string>{"Content-Type: text/XML", "Accept-Language: zh-cn"}));
    }
  }
}

TEST_F(FetcherTest, ReturnsTheBodyAsRawBytes) {
  struct Case {
    const char* name;
    std::string path;
    std::string body;  // put at path unless empty and path is built in
    int status;
    std::string expected;
  };
  const std::string utf8_page = "<title>\xE7\x94\xB5\xE5\xBD\xB1</title>";
  const std::string gbk_page = "<a>" + testing::Gbk("电影") + "\xFF</a>";
  const Case cases[] = {
      {"plain page", "/plain", "<html>qvod://x</html>", 200, "<html>qvod://x</html>"},
      {"tenth byte NUL", "/nul", std::string("123456789\0abc", 13), 200, "123456789"},
      {"first byte NUL", "/nul0", std::string("\0abc", 4), 200, ""},
      {"empty body", "/empty", "", 200, ""},
      {"utf-8 page, no conversion", "/utf8", utf8_page, 200, utf8_page},
      {"gbk page", "/gbk", gbk_page, 200, gbk_page},
      {"page with a query", "/q?a=1&b=2", "query page", 200, "query page"},
      {"404 page", "/status/404", "", 404, "error 404"},
      {"500 page", "/missing-page", "<h1>oops</h1>", 500, "<h1>oops</h1>"},
      {"gzip", "/gzip?body=packed%20page", "", 200, "packed page"},
      {"deflate", "/deflate?body=deflated", "", 200, "deflated"},
      {"redirect", "/redirect?to=/plain", "", 200, "<html>qvod://x</html>"},
  };
  for (const Case& c : cases) {
    // Paths without a body, except /empty, are built into the server (status, gzip, deflate,
    // redirect) and need no Put.
    if (!c.body.empty() || c.path == "/empty") {
      server_.Put(c.path, c.body, c.status, "text/html; charset=utf-8");
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For "123456789\0abc" (13 bytes) the text stops before the NUL, giving 9 bytes; a NUL in
    // first place gives "".
    EXPECT_EQ(FetchUrl(server_.Url(c.path)), c.expected);
    EXPECT_EQ(ResponseText(), c.expected);
    const FetchOutcome outcome = LastFetchOutcome();
    EXPECT_EQ(outcome.failure, FetchFailure::kNone) << outcome.message;
    // A 404 or 500 is still kNone: the failure field is about the transfer, and the status shows
    // on its own. The redirect reports its final hop's 200.
    EXPECT_EQ(outcome.http_status, c.status);
    // The channels' fetch gives the same, shared with ResponseText rather than copied.
    const platform::SharedText page = FetchPage(server_.Url(c.path));
    EXPECT_EQ(page.str(), c.expected);
    // The lock keeps a late worker from swapping ResponseText between the two reads.
    std::lock_guard lock(state_->FetchMutex);
    EXPECT_TRUE(page.SharesWith(state_->ResponseText));
  }
}

TEST_F(FetcherTest, APageFromFetchPageStaysAsItWasWhateverComesAfter) {
  server_.Put("/one", "first page");
  server_.Put("/two", "second page");
  const platform::SharedText first = FetchPage(server_.Url("/one"));
  EXPECT_EQ(FetchPage(server_.Url("/two")).str(), "second page");
  EXPECT_EQ(FetchUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), "");
  EXPECT_EQ(FetchPage("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/").str(), "");
  // Neither the later page nor the failed fetches that empty ResponseText change a page already
  // handed out.
  EXPECT_EQ(first.str(), "first page");
}

TEST_F(FetcherTest, AFailedTransferGivesAnEmptyTextAndItsReason) {
  struct Case {
    const char* name;
    std::string url;
    FetchFailure failure;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", FetchFailure::kRefused},
      {"silent server", server_.Url("/silent"), FetchFailure::kTimedOut},
      {"dripping server", server_.Url("/drip"), FetchFailure::kTimedOut},
      {"endless body", server_.Url("/endless"), FetchFailure::kTooLarge},
      {"gzip bomb", server_.Url("/gzip-bomb"), FetchFailure::kTooLarge},
      {"redirect to a file", server_.Url("/redirect-file"), FetchFailure::kBadUrl},
      {"ftp address", "ftp://127.0.0.1/x", FetchFailure::kBadUrl},
      {"malformed address", "http://[127.0.0.1/", FetchFailure::kBadUrl},
      {"redirect loop", server_.Url("/redirect-loop"), FetchFailure::kOther},
      {"connection reset", server_.Url("/reset"), FetchFailure::kOther},
      {"broken chunks", server_.Url("/bad-chunked"), FetchFailure::kOther},
      {"huge header", server_.Url("/huge-header"), FetchFailure::kOther},
      {"empty address", "", FetchFailure::kBadUrl},
  };
  server_.Put("/before", "an earlier page");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fetching a page first means ResponseText is not empty, so the "" below shows that a failure
    // clears it.
    ASSERT_EQ(FetchUrl(server_.Url("/before")), "an earlier page");
    // The silent and the dripping server never send enough, however long the
    // wait: a short stall limit keeps the test short without risking a false
    // time-out.
    // A request object takes the limits when it is made.
    HttpLimits limits = GetHttpLimits();
    limits.stall_time = c.failure == FetchFailure::kTimedOut ? 1000ms : HttpLimits{}.stall_time;
    SetHttpLimits(limits);
    // Clearing the request object makes the next fetch build a new one that takes these limits.
    state_->HttpRequester.Clear();
    EXPECT_EQ(FetchUrl(c.url), "");
    EXPECT_EQ(ResponseText(), "");
    const FetchOutcome outcome = LastFetchOutcome();
    EXPECT_EQ(outcome.failure, c.failure) << outcome.message;
    EXPECT_FALSE(outcome.message.empty());
    // The message of each case is printed so that the wording can be read in the test output.
    printf("%s => %s\n", c.name, outcome.message.c_str());
  }
}

TEST_F(FetcherTest, LaterFetchesReuseTheFirstRequestObject) {
  server_.Put("/one", "first");
  server_.Put("/two", "second");
  // The request object is made lazily by the first fetch, and a failed fetch does not drop it.
  EXPECT_TRUE(state_->HttpRequester.IsEmpty());
  EXPECT_EQ(FetchUrl(server_.Url("/one")), "first");
  const automation::ObjectRef made = state_->HttpRequester.Get();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(FetchUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), "");
  EXPECT_EQ(FetchUrl(server_.Url("/two")), "second");
  EXPECT_EQ(state_->HttpRequester.Get(), made);
}

TEST_F(FetcherTest, FallsBackToTheSecondProgIdAndGivesNothingWithoutEither) {
  server_.Put("/page", "page");
  automation::UnregisterProgId("MSXML2.XMLHTTP");
  EXPECT_EQ(FetchUrl(server_.Url("/page")), "page");
  // With the first ProgId gone, the second one makes the object.
  EXPECT_FALSE(state_->HttpRequester.IsEmpty());

  state_->HttpRequester.Clear();
  // With neither ProgId registered, no object can be made: ResponseText keeps "page", the outcome
  // is kNoComponent, and no request reaches the server. SetUp registers the component again for
  // the next test.
  automation::UnregisterProgId("Microsoft.XMLHTTP");
  server_.ClearRequests();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(FetchUrl(server_.Url("/page")), "page") << "ResponseText keeps its value";
    EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNoComponent);
    EXPECT_TRUE(state_->HttpRequester.IsEmpty());
  }
  EXPECT_TRUE(server_.Requests().empty());

  // A fresh state starts with an empty ResponseText, so the same failure now gives "".
  InitSharedState();
  state_ = SharedStateRef();
  EXPECT_EQ(FetchUrl(server_.Url("/page")), "");
}

TEST_F(FetcherTest, ZeroOrNoTimeLimitWaitsForTheWorker) {
  server_.Put("/slow", "slow page", 200, "text/html", 300);
  // A limit of 0, a missing limit and 120000 ms all wait for the delayed reply, so 0 means no
  // limit rather than an instant time-out.
  EXPECT_EQ(FetchUrl(server_.Url("/slow"), "", "", 0), "slow page");
  EXPECT_EQ(FetchUrl(server_.Url("/slow")), "slow page");
  EXPECT_EQ(FetchUrl(server_.Url("/slow"), "", "", 120000), "slow page");
}

TEST_F(FetcherTest, ALateWorkerReplacesResponseTextOnlyWhenNoLaterCallBegan) {
  server_.Put("/first", "first");
  server_.Put("/slow", "slow page", 200, "text/html", 800);
  server_.Put("/fast", "fast page");

  // Nothing began after the call that ran out: the worker replaces ResponseText when it ends.
  ASSERT_EQ(FetchUrl(server_.Url("/first")), "first");
  // After 50 ms the call gives up and returns the ResponseText left before it, "first", with
  // kTimedOut, while its worker carries on.
  EXPECT_EQ(FetchUrl(server_.Url("/slow"), "", "", 50), "first");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kTimedOut);
  WaitForLateWorkers();
  EXPECT_EQ(ResponseText(), "slow page");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone);

  // A later call began: its result stays.
  ASSERT_EQ(FetchUrl(server_.Url("/first")), "first");
  EXPECT_EQ(FetchUrl(server_.Url("/slow"), "", "", 50), "first");
  // A call that begins after the timed-out one wins: the late worker's page is dropped when it
  // ends.
  EXPECT_EQ(FetchUrl(server_.Url("/fast")), "fast page");
  WaitForLateWorkers();
  EXPECT_EQ(ResponseText(), "fast page");
  // A generous limit here shows that no worker is left stuck.
  EXPECT_EQ(FetchUrl(server_.Url("/first"), "", "", 120000), "first");
}

TEST_F(FetcherTest, OverlappingCallsEachGetTheirOwnPage) {
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i) {
    server_.Put("/page" + std::to_string(i), "page " + std::to_string(i), 200, "text/html", 50);
  }
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot, so results needs no lock; a thread stops after three
    // rounds or at its first wrong page.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3 && results[i].empty(); ++round) {
        const std::string text = FetchUrl(server_.Url("/page" + std::to_string(i)));
        if (text != "page " + std::to_string(i)) {
          results[i] = "got: " + text;
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const std::string& result : results) {
    EXPECT_EQ(result, "");
  }
}

TEST(FetcherWithoutState, ReturnsAnEmptyTextAtOnce) {
  // No fixture runs here; with no shared state the call returns at once and records no failure.
  ReleaseSharedState();
  EXPECT_EQ(FetchUrl(LocalHttpServer::Get().Url("/echo")), "");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone);
}

}  // namespace
}  // namespace qvod
