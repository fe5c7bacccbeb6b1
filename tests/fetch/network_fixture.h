// The fixture of the network tests (HTTPS, proxies): the component, the
// program's state for FetchUrl, and the local server with its TLS listeners
// and forward proxy.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/shared_state.h"
#include "core/workers.h"
#include "fetch/fetcher.h"
#include "fetch/xml_http.h"
#include "support/system_settings.h"
#include "support/test_support.h"

namespace qvod {

// Returns settings that name the proxy on 127.0.0.1 at port, with the
// system's bypass list bypass.
inline testing::ProxySettings ProxyAt(int port, std::string bypass = {}) {
  return {"127.0.0.1:" + std::to_string(port), std::move(bypass), {}};
}

class NetworkTest : public ::testing::Test {
 protected:
  // The real limits; a test about one sets it before its first fetch.
  void SetUp() override {
    SetHttpLimits(HttpLimits{});
    RegisterXmlHttpComponent();
    InitSharedState();
    state_ = SharedStateRef();
    server_.ClearRequests();
  }
  void TearDown() override {
    ASSERT_TRUE(WaitForWorkers()) << "a fetch worker did not end";
    state_.reset();
    ReleaseSharedState();
    SetHttpLimits(HttpLimits{});
    SetProxyChoice(ProxyChoice{});
  }

  // Returns the paths that the server was asked for since SetUp.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.Requests()) {
      paths.push_back(request.path);
    }
    return paths;
  }

  // Returns "METHOD target" of each request that the forward proxy carried.
  std::vector<std::string> Proxied() const {
    std::vector<std::string> lines;
    for (const auto& request : server_.ProxiedRequests()) {
      lines.push_back(request.method + " " + request.target);
    }
    return lines;
  }

  testing::LocalHttpServer& server_ = testing::LocalHttpServer::Get();
  const testing::TlsEndpoints& tls_ = server_.Tls();
  const int proxy_port_ = server_.ProxyPort();
  std::shared_ptr<SharedState> state_;
};

}  // namespace qvod
