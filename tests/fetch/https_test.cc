// HTTPS through FetchUrl against the local server's TLS listeners, on Linux
// (OpenSSL) and under Wine (Schannel over GnuTLS, and CryptoAPI): a page, the
// redirects between http and https, and the certificates that must be
// refused, each with its reason and without a request reaching the server.
// The test's own authority is trusted by the system's means, inside the test
// only (support/system_settings.h).
//
// Where Wine differs from Windows: its Schannel accepts every certificate, so
// under Wine each refusal here comes from the component's own CryptoAPI check
// after the handshake (src/fetch/system_network_win32.cc), and Wine's
// CryptoAPI matches 127.0.0.1 only with a certificate's DNS names (the test
// certificates carry it both ways). On a real Windows, Schannel refuses in the
// handshake first, with the same reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_fixture.h"
#include "support/system_settings.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using testing::LocalHttpServer;

using HttpsTest = NetworkTest;

// With the authority trusted, as a system trusts the public ones.
class TrustedHttpsTest : public HttpsTest {
 protected:
  testing::TrustedTestAuthority trust_{tls_};
};

TEST_F(TrustedHttpsTest, FetchesAPageByAddressAndByName) {
  server_.Put("/secure.asp", "qvod://1|S|secure.rmvb|");
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const std::string url =
        "https://" + std::string(host) + ":" + std::to_string(tls_.good) + "/secure.asp";
    EXPECT_EQ(FetchUrl(url), "qvod://1|S|secure.rmvb|");
    EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone) << LastFetchOutcome().message;
    EXPECT_EQ(LastFetchOutcome().http_status, 200);
  }
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/secure.asp", "/secure.asp"}));
}

TEST_F(TrustedHttpsTest, FollowsRedirectsBetweenHttpAndHttps) {
  server_.Put("/landing.asp", "landed");
  const std::string https_landing = LocalHttpServer::HttpsUrl(tls_.good, "/landing.asp");
  const std::string http_landing = server_.Url("/landing.asp");
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"http to https", server_.Url("/redirect?to=" + https_landing)},
      {"https to http", LocalHttpServer::HttpsUrl(tls_.good, "/redirect?to=" + http_landing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    EXPECT_EQ(FetchUrl(c.url), "landed");
    EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone) << LastFetchOutcome().message;
    EXPECT_EQ(RequestedPaths().size(), 2u);
  }
}

// The refusal comes before the request: the server sees none, and the page
// fetched before stays out of the result.
TEST_F(TrustedHttpsTest, RefusesACertificateForAnotherNameExpiredOrFromAStranger) {
  server_.Put("/secret.asp", "must not arrive");
  server_.Put("/before.asp", "before");
  const struct {
    const char* name;
    int port;
    std::string url_host;
    const char* reason;
  } cases[] = {
      {"other name", tls_.other_name, "127.0.0.1", "the server's certificate is for another name"},
      {"expired", tls_.expired, "127.0.0.1", "the server's certificate has expired"},
      {"untrusted", tls_.untrusted, "localhost",
       "the server's certificate is not signed by a trusted authority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FetchUrl(server_.Url("/before.asp")), "before");
    server_.ClearRequests();
    const std::string url = "https://" + c.url_host + ":" + std::to_string(c.port) + "/secret.asp";
    EXPECT_EQ(FetchUrl(url), "");
    const FetchOutcome outcome = LastFetchOutcome();
    EXPECT_EQ(outcome.failure, FetchFailure::kCertificate) << outcome.message;
    EXPECT_EQ(outcome.message.rfind(c.reason, 0), 0u) << outcome.message;
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
  }
  // A redirect to such a server is refused the same way.
  const std::string expired = LocalHttpServer::HttpsUrl(tls_.expired, "/secret.asp");
  EXPECT_EQ(FetchUrl(server_.Url("/redirect?to=" + expired)), "");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kCertificate);
}

// Nothing in the program trusts the authority: without the test's own
// trust, even the good certificate is refused.
TEST_F(HttpsTest, TrustsTheTestAuthorityOnlyWhenTheTestSaysSo) {
  server_.Put("/secure.asp", "must not arrive");
  EXPECT_EQ(FetchUrl(LocalHttpServer::HttpsUrl(tls_.good, "/secure.asp")), "");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kCertificate);
  EXPECT_EQ(LastFetchOutcome().message.rfind(
                "the server's certificate is not signed by a trusted authority", 0),
            0u)
      << LastFetchOutcome().message;
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvod
