// Proxies through FetchUrl, on Linux and under Wine: the proxy that the
// system's settings name (Linux: http_proxy and https_proxy; Windows: the
// current user's Internet settings in the registry) carries the fetch, as the
// local forward proxy records; this machine's own addresses go straight; a
// proxy that refuses or never answers is named as the reason; and the
// component's own choice (the CLI's --proxy, --no-proxy) overrides the
// system's. The pages are asked for under the name pages.qvodgrab.test,
// which resolves nowhere: the forward proxy takes every name to 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "support/system_settings.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using namespace std::chrono_literals;
using testing::SystemProxySettings;

using ProxyTest = NetworkTest;

std::string Name(int port, const std::string& path, const char* scheme = "http") {
  return std::string(scheme) + "://pages.qvodgrab.test:" + std::to_string(port) + path;
}

TEST_F(ProxyTest, TheSystemsProxyCarriesAFetchAndItsRedirects) {
  server_.Put("/page.asp", "qvod://1|P|proxied.rmvb|");
  SystemProxySettings settings(ProxyAt(proxy_port_));
  const std::string page = Name(server_.port(), "/page.asp");
  EXPECT_EQ(FetchUrl(page), "qvod://1|P|proxied.rmvb|");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone) << LastFetchOutcome().message;
  EXPECT_EQ(Proxied(), std::vector<std::string>{"GET " + page});

  // Each hop of a redirect is an exchange of its own, through the proxy too.
  server_.ClearRequests();
  const std::string redirect = Name(server_.port(), "/redirect?to=" + page);
  EXPECT_EQ(FetchUrl(redirect), "qvod://1|P|proxied.rmvb|");
  EXPECT_EQ(Proxied(), (std::vector<std::string>{"GET " + redirect, "GET " + page}));
}

TEST_F(ProxyTest, HttpsGoesThroughATunnelAndIsStillVerified) {
  testing::TrustedTestAuthority trust(tls_);
  server_.Put("/secure.asp", "tunnelled");
  SystemProxySettings settings(ProxyAt(proxy_port_));
  EXPECT_EQ(FetchUrl(Name(tls_.good, "/secure.asp", "https")), "tunnelled");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone) << LastFetchOutcome().message;
  const std::string tunnel = "CONNECT pages.qvodgrab.test:" + std::to_string(tls_.good);
  EXPECT_EQ(Proxied(), std::vector<std::string>{tunnel});

  // The certificate is checked for the name asked for, through the tunnel too.
  server_.ClearRequests();
  EXPECT_EQ(FetchUrl(Name(tls_.other_name, "/secure.asp", "https")), "");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kCertificate);
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
}

TEST_F(ProxyTest, ThisMachineIsReachedStraight) {
  server_.Put("/local.asp", "local");
  SystemProxySettings settings(ProxyAt(proxy_port_));
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(FetchUrl("http://" + std::string(host) + ":" + std::to_string(server_.port()) +
                       "/local.asp"),
              "local");
  }
  EXPECT_EQ(Proxied(), std::vector<std::string>{});
  EXPECT_EQ(RequestedPaths().size(), 2u);
}

// The connect limit is cut to 2 s: the stalled proxy is about that limit.
TEST_F(ProxyTest, AProxyThatRefusesOrNeverAnswersIsTheReason) {
  const struct {
    const char* name;
    int proxy_port;
    FetchFailure failure;
  } cases[] = {
      {"refuses", testing::ClosedPort(), FetchFailure::kProxyRefused},
      {"never answers", server_.StalledPort(), FetchFailure::kProxyTimedOut},
  };
  HttpLimits limits;
  limits.connect_timeout = 2000ms;
  SetHttpLimits(limits);  // before the first fetch, which makes the request object
  server_.Put("/page.asp", "page");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemProxySettings settings(ProxyAt(c.proxy_port));
    EXPECT_EQ(FetchUrl(Name(server_.port(), "/page.asp")), "");
    const FetchOutcome outcome = LastFetchOutcome();
    EXPECT_EQ(outcome.failure, c.failure) << outcome.message;
    EXPECT_NE(outcome.message.find(std::to_string(c.proxy_port)), std::string::npos)
        << outcome.message;
  }
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
}

TEST_F(ProxyTest, ItsOwnProxyGoesForEveryAddressThisMachinesToo) {
  server_.Put("/page.asp", "page");
  SystemProxySettings settings(ProxyAt(testing::ClosedPort()));
  SetProxyChoice({ProxyChoice::Kind::kProxy, "127.0.0.1:" + std::to_string(proxy_port_)});
  EXPECT_EQ(FetchUrl(server_.Url("/page.asp")), "page");
  EXPECT_EQ(FetchUrl(Name(server_.port(), "/page.asp")), "page");
  EXPECT_EQ(Proxied(), (std::vector<std::string>{"GET " + server_.Url("/page.asp"),
                                                 "GET " + Name(server_.port(), "/page.asp")}));
}

}  // namespace
}  // namespace qvod
