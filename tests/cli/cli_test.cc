// qvodgrab-cli: options and exit codes in-process, and one run of the real binary.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/workers.h"
#include "support/system_settings.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using testing::Gbk;
using testing::LocalHttpServer;
using testing::ReadFile;

// Holds the exit status of one in-process run, together with everything it wrote to each of the
// two streams.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Runs RunCli with string streams in place of the real output streams, so a test can compare the
// output exactly. The args start with the first option and carry no program name, so the empty
// list is a run with no URL.
CliRun Cli(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  // Puts four pages on the shared server once for the suite. /one.asp has two plain links joined
  // by CRLF, the second with a GBK name. /two.asp has one percent-escaped link, /none.asp has no
  // link, and /missing.asp answers 404.
  static void SetUpTestSuite() {
    LocalHttpServer& server = LocalHttpServer::Get();
    server.Put("/one.asp", "qvod://1|A|x.rmvb|\r\nqvod://2|B|" + Gbk("影") + ".rmvb|");
    server.Put("/two.asp", "qvod%3A%2F%2F7%7CC%7Cz.rmvb%7C");
    server.Put("/none.asp", "no links");
    server.Put("/missing.asp", "<h1>gone</h1>", 404);
  }
  // A run returns once its fetch has answered; the fetch worker lets go of
  // what it holds a moment later. Each test waits for it, so that no worker
  // outlives its test or runs into the program's exit.
  void TearDown() override { ASSERT_TRUE(WaitForWorkers()) << "a fetch worker did not end"; }
  // Returns the full address of path on the shared server, since its port is known only at run
  // time.
  static std::string Url(const char* path) { return LocalHttpServer::Get().Url(path); }
};

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  // Each case is a usage error: an option without its value, a channel number that is refused, an
  // unknown option, an empty proxy, a socks5 scheme, a proxy with trailing text, or --proxy
  // together with --no-proxy.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--channel"},
      {"--channel", "4", "http://127.0.0.1/"},
      {"--bogus", "http://127.0.0.1/"},
      {"--save"},
      {"--proxy"},
      {"--proxy", "", "http://127.0.0.1/"},
      {"--proxy", "socks5://127.0.0.1:1080", "http://127.0.0.1/"},
      {"--proxy", "127.0.0.1:8080 x", "http://127.0.0.1/"},
      {"--proxy", "127.0.0.1:8080", "--no-proxy", "http://127.0.0.1/"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    // Printing the arguments names the case that failed, because the loop otherwise reports every
    // case alike.
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(run.err.empty());
  }
}

TEST_F(CliTest, HelpAndVersion) {
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--channel"), std::string::npos);
  const CliRun version = Cli({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 matches only at the start, so this checks that the version line begins
  // with the program's name.
  EXPECT_EQ(version.out.rfind("qvodgrab-cli ", 0), 0u);
}

TEST_F(CliTest, PrintsUtf8LinesByDefaultAndResultBoxBytesWithRaw) {
  // "-c" is the short form of "--channel". By default the CRLF line ends become LF and the GBK
  // name comes out as UTF-8.
  const CliRun utf8 = Cli({"-c", "1", Url("/one.asp")});
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out, "qvod://1|A|x.rmvb|\nqvod://2|B|影.rmvb|\n");
  // With --raw the bytes of the result box come out unchanged, with the CRLF ends and the GBK name
  // kept.
  const CliRun raw = Cli({"--raw", "--channel", "1", Url("/one.asp")});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.out, "qvod://1|A|x.rmvb|\r\nqvod://2|B|" + Gbk("影") + ".rmvb|\r\n");
}

TEST_F(CliTest, AutoKeepsTheFirstChannelThatFindsLinks) {
  // No channel is named here, and the two pages use different link forms. The links of both still
  // come out, those of the first URL first.
  const CliRun run = Cli({Url("/two.asp"), Url("/one.asp")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "qvod://7|C|z.rmvb|\nqvod://1|A|x.rmvb|\nqvod://2|B|影.rmvb|\n");
}

TEST_F(CliTest, NoLinksExitsWithOneAndSaysWhy) {
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"-c", "2", Url("/one.asp")}, "no links of channel 2's form"},
      {{Url("/none.asp")}, "no links of any channel's form"},
      {{"-c", "1", Url("/missing.asp")}, "HTTP status 404"},
      {{"-c", "1", "http://127.0.0.1:1/"}, "refused"},
      {{"--raw", "-c", "1", "file:///etc/passwd"}, "fetch failed"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_EQ(run.out, "") << c.reason;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

TEST_F(CliTest, ItsOwnProxyCarriesEveryFetch) {
  LocalHttpServer& server = LocalHttpServer::Get();
  // The server also serves as a proxy. Clearing its log first means ProxiedRequests counts this
  // run alone.
  server.ClearRequests();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.ProxyPort());
  const CliRun run = Cli({"--proxy", proxy, "-c", "1", Url("/one.asp")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "qvod://1|A|x.rmvb|\nqvod://2|B|影.rmvb|\n");
  const auto proxied = server.ProxiedRequests();
  ASSERT_EQ(proxied.size(), 1u);
  // The proxied target is the page's full URL, as a request to an HTTP proxy carries it, rather
  // than only the path.
  EXPECT_EQ(proxied[0].target, Url("/one.asp"));
}

// The reasons of a proxy and of a certificate that fail, each in its own words.
TEST_F(CliTest, SaysWhenTheProxyOrTheCertificateFails) {
  LocalHttpServer& server = LocalHttpServer::Get();
  const testing::TlsEndpoints& tls = server.Tls();
  testing::TrustedTestAuthority trust(tls);
  server.Put("/secure.asp", "qvod://3|T|tls.rmvb|");
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--proxy", "127.0.0.1:" + std::to_string(testing::ClosedPort()), Url("/one.asp")},
       "fetch failed: the proxy refused the connection ("},
      {{LocalHttpServer::HttpsUrl(tls.expired, "/secure.asp")},
       "fetch failed: the server's certificate has expired"},
      {{LocalHttpServer::HttpsUrl(tls.other_name, "/secure.asp")},
       "fetch failed: the server's certificate is for another name"},
      {{LocalHttpServer::HttpsUrl(tls.untrusted, "/secure.asp")},
       "fetch failed: the server's certificate is not signed by a trusted authority"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_EQ(run.out, "") << c.reason;
    // Requiring ": " before the reason checks that the reason follows a prefix, not merely that it
    // appears somewhere in the output.
    EXPECT_NE(run.err.find(": " + c.reason), std::string::npos) << run.err;
  }
  // The same page over the good endpoint succeeds, which shows that the failures above come from
  // the certificates alone.
  const CliRun good = Cli({"-c", "1", LocalHttpServer::HttpsUrl(tls.good, "/secure.asp")});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "qvod://3|T|tls.rmvb|\n");
}

TEST_F(CliTest, SavesTheListAndWritesSeedFiles) {
  testing::TempHome home;
  const std::string list = home.desktop() + "/list.txt";
  const std::string seeds = home.desktop() + "/seeds";
  const CliRun run = Cli({"-c", "1", "--save", list, "--seeds", seeds, Url("/one.asp")});
  EXPECT_EQ(run.status, 0) << run.err;
  // The saved list holds the result box's bytes, with CRLF ends and GBK, as --raw output does.
  EXPECT_EQ(ReadFile(list), "qvod://1|A|x.rmvb|\r\nqvod://2|B|" + Gbk("影") + ".rmvb|\r\n");
  EXPECT_EQ(ReadFile(seeds + "/x.qsed").size(), 101u + 18u);
  // Each seed file is named after the link's file name with .rmvb replaced by .qsed, so the GBK
  // name gets a file of its own.
  EXPECT_TRUE(std::filesystem::exists(testing::Path(seeds + "/影.qsed")));
}

// This test is outside the fixture and so has no TearDown wait. It runs the built binary, and only
// its exit code and streams are seen.
TEST(CliProcess, RunsAsARealProcess) {
  LocalHttpServer& server = LocalHttpServer::Get();
  server.Put("/process.asp", "qvod://5|P|proc.rmvb|");
  const testing::ProcessResult run =
      testing::RunProcess({QVOD_CLI_PATH, "--channel", "1", server.Url("/process.asp")});
  EXPECT_EQ(run.exit_code, 0);
  // Joining both streams makes the check fail if any extra text is written to either of them.
  EXPECT_EQ(run.out + run.err, "qvod://5|P|proc.rmvb|\n");
}

}  // namespace
}  // namespace qvod
