// Windows: a proxy script (PAC) named in the Internet settings, which WinHTTP
// fetches and runs, names the proxy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_fixture.h"
#include "support/system_settings.h"

namespace qvod {
namespace {

using testing::ProxySettings;
using testing::SystemProxySettings;

using ProxyScriptTest = NetworkTest;

TEST_F(ProxyScriptTest, AProxyScriptNamesTheProxy) {
  server_.Put("/page.asp", "page");
  // WinHTTP keeps a script it has fetched for a while by its address: a fresh
  // one for each run of the test.
  const std::string script_path = "/proxy-" + std::to_string(proxy_port_) + ".pac";
  server_.Put(script_path,
              "function FindProxyForURL(url, host) {\n"
              "  if (host == \"pages.qvodgrab.test\") return \"PROXY 127.0.0.1:" +
                  std::to_string(proxy_port_) +
                  "\";\n"
                  "  return \"DIRECT\";\n"
                  "}\n",
              200, "application/x-ns-proxy-autoconfig");
  SystemProxySettings settings(ProxySettings{{}, {}, server_.Url(script_path)});
  const std::string named =
      "http://pages.qvodgrab.test:" + std::to_string(server_.port()) + "/page.asp";
  EXPECT_EQ(FetchUrl(named), "page");
  EXPECT_EQ(LastFetchOutcome().failure, FetchFailure::kNone) << LastFetchOutcome().message;
  EXPECT_EQ(Proxied(), std::vector<std::string>{"GET " + named});
}

}  // namespace
}  // namespace qvod
