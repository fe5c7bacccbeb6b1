// Linux: no_proxy as the user set it stands as it is, this machine's own
// addresses included; --no-proxy goes straight whatever it says.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "network_fixture.h"
#include "support/system_settings.h"

namespace qvod {
namespace {

using testing::SystemProxySettings;

using ProxyEnvironmentTest = NetworkTest;

TEST_F(ProxyEnvironmentTest, ANoProxyListWithoutThisMachineSendsItThroughTheProxy) {
  server_.Put("/page.asp", "page");
  const struct {
    const char* no_proxy;
    bool proxied;
  } cases[] = {
      {"example.invalid", true},
      {"example.invalid,127.0.0.1", false},
      {"*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_proxy);
    server_.ClearRequests();
    // The settings last for one iteration and are restored when it ends.
    SystemProxySettings settings(ProxyAt(proxy_port_, c.no_proxy));
    EXPECT_EQ(FetchUrl(server_.Url("/page.asp")), "page");
    EXPECT_EQ(Proxied().size(), c.proxied ? 1u : 0u);
  }
}

TEST(ProxyEnvironmentCli, NoProxyGoesStraightWhateverTheEnvironmentSays) {
  testing::LocalHttpServer& server = testing::LocalHttpServer::Get();
  server.Put("/one.asp", "qvod://1|A|x.rmvb|");
  // The proxy named is a closed port, so any fetch through it fails.
  SystemProxySettings settings(ProxyAt(testing::ClosedPort(), "example.invalid"));
  std::ostringstream out;
  std::ostringstream err;
  // With --no-proxy the page comes straight and the run exits 0; without the flag the closed proxy
  // ends the run with 1 and names the refusal.
  EXPECT_EQ(RunCli({"--no-proxy", "-c", "1", server.Url("/one.asp")}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "qvod://1|A|x.rmvb|\n");
  std::ostringstream out2;
  std::ostringstream err2;
  EXPECT_EQ(RunCli({"-c", "1", server.Url("/one.asp")}, out2, err2), 1);
  EXPECT_NE(err2.str().find("fetch failed: the proxy refused the connection"), std::string::npos)
      << err2.str();
}

}  // namespace
}  // namespace qvod
