// The rules of Windows' Internet settings for a fixed proxy, as plain text
// rules: tested on every system, used on Windows.
#include "fetch/internet_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace qvod {
namespace {

TEST(InternetSettings, PicksTheProxyOfTheScheme) {
  const struct {
    const char* server;
    const char* scheme;
    const char* proxy;
  } cases[] = {
      {"proxy:8080", "http", "http://proxy:8080"},
      {"proxy:8080", "https", "http://proxy:8080"},
      {"http=web:80;https=secure:443", "http", "http://web:80"},
      {"http=web:80;https=secure:443", "HTTPS", "http://secure:443"},
      {"HTTP=web:80 ftp=files:21", "http", "http://web:80"},
      {"ftp=files:21", "http", ""},
      {"http=web:80;every:3128", "https", "http://every:3128"},
      {"https=https://secure:443", "https", "https://secure:443"},
      {"", "http", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyForScheme(c.server, c.scheme), c.proxy) << c.server << " " << c.scheme;
  }
  EXPECT_EQ(FirstProxyOf("one:80; two:80"), "http://one:80");
  EXPECT_EQ(FirstProxyOf(""), "");
}

TEST(InternetSettings, KnowsThisMachinesOwnHosts) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"127.0.0", "127.0.0.256", "128.0.0.1", "localhost.example", "127.a.b.c",
                           "1127.0.0.1", "::2", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

TEST(InternetSettings, BypassesTheHostsOfTheList) {
  const struct {
    const char* bypass;
    const char* scheme;
    const char* host;
    long port;
    bool bypassed;
  } cases[] = {
      // This machine's own hosts, unless the list says <-loopback>.
      {"", "http", "127.0.0.1", 80, true},
      {"", "https", "localhost", 443, true},
      {"", "http", "::1", 80, true},
      {"<-loopback>", "http", "127.0.0.1", 80, false},
      {"<-loopback>;127.0.0.1", "http", "127.0.0.1", 80, true},
      {"", "http", "example.com", 80, false},
      // <local>: names without a dot.
      {"<local>", "http", "intranet", 80, true},
      {"<local>", "http", "intranet.corp", 80, false},
      {"<local>", "http", "fe80::1", 80, false},
      // Names and patterns, letter case aside.
      {"example.com", "http", "example.com", 80, true},
      {"example.com", "http", "www.example.com", 80, false},
      {"*.example.com", "http", "www.example.com", 80, true},
      {"*.example.com", "http", "a.b.EXAMPLE.com", 80, true},
      {"*.example.com", "http", "example.com", 80, false},
      {"*.EXAMPLE.com", "http", "www.example.com", 80, true},
      {"10.*", "http", "10.1.2.3", 80, true},
      {"10.*", "http", "110.1.2.3", 80, false},
      {"192.168.*.*", "http", "192.168.0.9", 80, true},
      {"*corp*", "http", "mycorporation.net", 80, true},
      {"**.x**", "http", "a.x", 80, true},
      // Separators: ";", ",", blanks.
      {"a.test; b.test, c.test  d.test", "http", "c.test", 80, true},
      {"a.test;;;", "http", "a.test", 80, true},
      // A scheme or a port narrows an entry.
      {"https://secure.test", "https", "secure.test", 443, true},
      {"https://secure.test", "http", "secure.test", 80, false},
      {"host.test:8080", "http", "host.test", 8080, true},
      {"host.test:8080", "http", "host.test", 80, false},
      {"host.test:*", "http", "host.test", 81, true},
      {"[fe80::1]:80", "http", "fe80::1", 80, true},
      {"[fe80::1]", "http", "fe80::1", 8080, true},
      {"fe80::1", "http", "fe80::1", 80, true},
      {"[fe80::1", "http", "fe80::1", 80, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BypassesProxy(c.bypass, c.scheme, c.host, c.port), c.bypassed)
        << "'" << c.bypass << "' " << c.scheme << "://" << c.host << ":" << c.port;
  }
}

// A pattern of many stars against a long host that it does not match ends
// at once rather than trying every way to split the host.
TEST(InternetSettings, ManyStarsCostLittle) {
  const std::string pattern = std::string(50, '*') + "x";
  const std::string host(100000, 'a');
  EXPECT_FALSE(BypassesProxy(pattern, "http", host, 80));
}

}  // namespace
}  // namespace qvod
