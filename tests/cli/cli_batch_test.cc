// qvodgrab-cli over many pages: the address list, the JSON lines, the pool's
// order and bounds, and whole runs in-process against the local server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "cli/address_input.h"
#include "cli/cli.h"
#include "cli/json_lines.h"
#include "cli/page_pool.h"
#include "core/workers.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using testing::Gbk;
using testing::LocalHttpServer;
using testing::ReadFile;

TEST(AddressInputTest, KeepsAddressesSkipsCommentsAndRefusesTheRest) {
  const struct {
    std::string text;
    std::vector<std::pair<std::string, int>> addresses;
    std::vector<std::pair<std::string, int>> refused;
  } cases[] = {
      {"", {}, {}},
      {"http://a/1\nhttps://b/2", {{"http://a/1", 1}, {"https://b/2", 2}}, {}},
      // A byte order mark, CR LF, blanks around, blank and comment lines.
      {"\xEF\xBB\xBFhttp://a/1\r\n\r\n  # note\r\n\t http://a/2 \t\r\n#http://a/3\n",
       {{"http://a/1", 1}, {"http://a/2", 4}},
       {}},
      {"HTTP://A/1\nHttps://b/", {{"HTTP://A/1", 1}, {"Https://b/", 2}}, {}},
      {"ftp://a/1\nhttp://\nwww.a.com/x\nhttp://a/ b\nhttp://a/ok",
       {{"http://a/ok", 5}},
       {{"ftp://a/1", 1}, {"http://", 2}, {"www.a.com/x", 3}, {"http://a/ b", 4}}},
      // A mark that is not at the start is an ordinary character.
      {"http://a/1\n\xEF\xBB\xBFhttp://a/2", {{"http://a/1", 1}}, {{"\xEF\xBB\xBFhttp://a/2", 2}}},
  };
  // Flattens both lists to pairs, so a whole case compares at once and a failure prints the input
  // text.
  for (const auto& c : cases) {
    const AddressList list = ReadAddressList(c.text);
    std::vector<std::pair<std::string, int>> addresses;
    std::vector<std::pair<std::string, int>> refused;
    for (const auto& a : list.addresses) {
      addresses.emplace_back(a.address, a.line);
    }
    for (const auto& a : list.refused) {
      refused.emplace_back(a.address, a.line);
    }
    EXPECT_EQ(addresses, c.addresses) << c.text;
    EXPECT_EQ(refused, c.refused) << c.text;
  }
}

// A link line splits after the scheme into size, hash and name, with a trailing CR LF ignored. A
// bar inside the name stays in it, as in a|b.rmvb. A GBK trail byte that equals the bar counts as
// part of its character. Too few fields, or another scheme, gives no fields.
TEST(JsonLinesTest, SplitsALinkLineByCharacters) {
  const struct {
    std::string line;
    bool splits;
    std::string size, hash, name;
  } cases[] = {
      {"qvod://123|ABC|a.rmvb|\r\n", true, "123", "ABC", "a.rmvb"},
      {"qvod://1|H|a|b.rmvb|", true, "1", "H", "a|b.rmvb"},
      // 0x81 0x7C is one GBK character whose trail byte is "|".
      {"qvod://1|H|\x81\x7C.rmvb|", true, "1", "H", "\x81\x7C.rmvb"},
      {"qvod://1|H|", false, "", "", ""},
      {"http://1|H|n|", false, "", "", ""},
  };
  for (const auto& c : cases) {
    const std::optional<LinkFields> fields = SplitLinkLine(c.line);
    ASSERT_EQ(fields.has_value(), c.splits) << c.line;
    if (fields) {
      EXPECT_EQ(fields->size, c.size);
      EXPECT_EQ(fields->hash, c.hash);
      EXPECT_EQ(fields->name, c.name);
    }
  }
}

TEST(JsonLinesTest, WritesValidJsonStrings) {
  const struct {
    std::string utf8;
    std::string json;
    bool stray;
  } cases[] = {
      {"plain 影", "\"plain 影\"", false},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\"", false},
      {"\n\r\t\x01\x1F\x7F", "\"\\n\\r\\t\\u0001\\u001f\\u007f\"", false},
      // U+10FF80, the stand-in of the byte 0x80 outside GBK.
      {"a\xF4\x8F\xBE\x80z", "\"a\\udbff\\udf80z\"", true},
      // Bytes that are no UTF-8 become U+FFFD, each.
      {"\xC0\xAF\xFF\xED\xA0\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xE5\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(AppendJsonString(out, c.utf8), c.stray) << c.utf8;
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonLinesTest, OneObjectPerLinkAndPerFailure) {
  std::string out;
  AppendLinkJson(out, "http://a/\"1\"", 2, 7, "qvod://0042|AB|" + Gbk("影") + "\xFF.rmvb|\r\n");
  AppendLinkJson(out, "http://a/", 3, 1, "qvod://12k|AB|x|\r\n");
  AppendErrorJson(out, "http://b/", "refused", "fetch failed: connection refused");
  EXPECT_EQ(
      out,
      "{\"page\":\"http://a/\\\"1\\\"\",\"channel\":2,\"index\":7,\"size\":42,\"hash\":\"AB\","
      "\"name\":\"影\\udbff\\udfff.rmvb\",\"name_stray_bytes\":true,"
      "\"line\":\"qvod://0042|AB|影\\udbff\\udfff.rmvb|\"}\n"
      "{\"page\":\"http://a/\",\"channel\":3,\"index\":1,\"size\":null,\"hash\":\"AB\","
      "\"name\":\"x\",\"name_stray_bytes\":false,\"line\":\"qvod://12k|AB|x|\"}\n"
      "{\"page\":\"http://b/\",\"error\":\"refused\","
      "\"message\":\"fetch failed: connection refused\"}\n");
}

// HostOf lowercases the host and drops scheme, user info, port, path, query and fragment. An IPv6
// host keeps its brackets, and an address with no host gives the empty string.
TEST(HostOfTest, TakesTheHostAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://Example.ORG/a", "example.org"},
      {"https://user:pw@example.org:8443/a?b#c", "example.org"},
      {"http://127.0.0.2:8080", "127.0.0.2"},
      {"http://[::1]:80/x", "[::1]"},
      {"http://a.b?x=1", "a.b"},
      {"http:///playdata/x.js?", ""},
  };
  for (const auto& [address, host] : cases) {
    EXPECT_EQ(HostOf(address), host) << address;
  }
}

// Turns at one host start at least the wait apart, and never more than the
// bound run at once; other hosts are not held up by them.
TEST(HostGateTest, SpacesAndBoundsTheTurnsAtOneHost) {
  // Four turns in a row at one host. Each turn leaves at once, yet each start must come at least
  // kWait after the one before.
  constexpr auto kWait = std::chrono::milliseconds(40);
  HostGate gate(2, kWait);
  std::vector<std::chrono::steady_clock::time_point> starts;
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_TRUE(gate.Enter("a"));
    starts.push_back(std::chrono::steady_clock::now());
    gate.Leave("a");
  }
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], kWait);
  }

  // A zero wait leaves only the bound of two running turns per host to test.
  HostGate bounded(2, std::chrono::milliseconds(0));
  ASSERT_TRUE(bounded.Enter("a"));
  ASSERT_TRUE(bounded.Enter("a"));
  ASSERT_TRUE(bounded.Enter("b"));  // another host has room of its own
  std::atomic<bool> third{false};
  // This third entry at host a blocks until the Leave below frees one of the two places, so Peak
  // still reads two.
  std::thread waiter([&] { third = bounded.Enter("a"); });
  bounded.Leave("a");
  waiter.join();
  EXPECT_TRUE(third);
  EXPECT_EQ(bounded.Peak("a"), 2);

  // A stop turns away whoever waits, and every later caller.
  std::thread stopped([&] { EXPECT_FALSE(bounded.Enter("a")); });
  // Stop must wake the blocked Enter with false, and every later Enter, on any host, fails too.
  bounded.Stop();
  stopped.join();
  EXPECT_FALSE(bounded.Enter("c"));
}

// Jobs that end when the test says, in any order it chooses.
class HeldJobs {
 public:
  // One released flag per job index, so Run must only get indices below count.
  explicit HeldJobs(std::size_t count) : released_(count, false) {}

  // Holds the calling worker inside the job until the test releases index i or calls StopAll.
  // Under the lock it records the start and the running peak, then notifies so WaitForStarted can
  // see the new start. It returns i*10 when released and nullopt when stopped first.
  std::optional<int> Run(std::size_t i) {
    std::unique_lock lock(mutex_);
    ++running_;
    peak_ = std::max(peak_, running_);
    started_.push_back(i);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_[i] || stopped_; });
    --running_;
    // A stop that comes while a job is still held yields no result. A job released before the stop
    // still returns its value.
    if (!released_[i]) {
      return std::nullopt;
    }
    return static_cast<int>(i) * 10;
  }

  // Waits until n jobs have started; returns those not yet released.
  std::vector<std::size_t> WaitForStarted(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= n; });
    std::vector<std::size_t> held;
    // Held jobs are listed in the order they started, so the caller chooses only among jobs it may
    // still release.
    for (std::size_t i : started_) {
      if (!released_[i]) {
        held.push_back(i);
      }
    }
    return held;
  }

  void Release(std::size_t i) {
    std::lock_guard lock(mutex_);
    released_[i] = true;
    changed_.notify_all();
  }

  // Wakes every held job, so Run returns nullopt and each pool worker can finish.
  void StopAll() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  std::size_t Started() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }

  int Peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> released_;
  std::vector<std::size_t> started_;
  // running_ counts jobs inside Run at this moment, and peak_ is its maximum, which the pool test
  // compares with the worker count.
  int running_ = 0;
  int peak_ = 0;
  bool stopped_ = false;
};

// Fails the test if any worker the pool started is still running, so a pool must wind down after
// its last Take or after a Stop.
class OrderedPoolTest : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(WaitForWorkers()) << "a pool worker did not end"; }
};

// Jobs finish in a shuffled order; the results still come out in job order,
// and never more than `workers` jobs are started beyond the last one taken.
TEST_F(OrderedPoolTest, HandsOutResultsInOrderWhateverFinishesFirst) {
  constexpr std::size_t kJobs = 60;
  constexpr int kWorkers = 4;
  // The fixed seed keeps the release order the same on every run.
  std::mt19937 random(7);
  auto jobs = std::make_shared<HeldJobs>(kJobs);
  auto pool =
      OrderedPool<int>::Start(kJobs, kWorkers, [jobs](std::size_t i) { return jobs->Run(i); });
  std::atomic<bool> taking_done{false};
  std::vector<int> taken;
  // The taker takes in order while the test releases started jobs at random.
  std::thread taker([&] {
    for (std::size_t i = 0; i < kJobs; ++i) {
      // Asks for result i. Every job is released in the end, so each call must give a value.
      const std::optional<int> result = pool->Take(i, std::chrono::milliseconds(0), nullptr);
      ASSERT_TRUE(result.has_value()) << i;
      taken.push_back(*result);
      // Jobs start only within kWorkers of the one taken last.
      EXPECT_LE(jobs->Started(), i + kWorkers);
    }
    taking_done = true;
  });
  // Each round waits until one more job has started than have been released, then releases one
  // held job at random. At least one started job is still unreleased, so held is never empty; at
  // the last round all kJobs have started.
  std::size_t released = 0;
  while (released < kJobs) {
    std::vector<std::size_t> held =
        jobs->WaitForStarted(std::min<std::size_t>(released + 1, kJobs));
    std::shuffle(held.begin(), held.end(), random);
    // Release one at random, never job order: a later job often ends first.
    jobs->Release(held.front());
    ++released;
  }
  taker.join();
  EXPECT_TRUE(taking_done);
  std::vector<int> expected(kJobs);
  for (std::size_t i = 0; i < kJobs; ++i) {
    expected[i] = static_cast<int>(i) * 10;
  }
  // Results must be i*10 in index order, whatever order the jobs finished in.
  EXPECT_EQ(taken, expected);
  EXPECT_LE(jobs->Peak(), kWorkers);
}

// After a stop, what was complete in order is still handed out, nothing after
// the first incomplete job, and no job starts any more.
TEST_F(OrderedPoolTest, AStopHandsOutWhatWasCompleteAndNoMore) {
  // Three workers start jobs 0 to 2. Releasing 0 and 2 leaves job 1 held, so after Take(0) and the
  // stop, an incomplete job stands before the complete job 2.
  constexpr std::size_t kJobs = 20;
  auto jobs = std::make_shared<HeldJobs>(kJobs);
  auto pool = OrderedPool<int>::Start(kJobs, 3, [jobs](std::size_t i) { return jobs->Run(i); });
  jobs->WaitForStarted(3);
  jobs->Release(0);
  jobs->Release(2);
  ASSERT_EQ(pool->Take(0, std::chrono::milliseconds(0), nullptr), 0);
  pool->Stop();
  // Frees the still-held job 1, so its worker returns nullopt and ends.
  jobs->StopAll();
  // Job 2 is complete, but job 1 before it is not.
  EXPECT_EQ(pool->Take(1, std::chrono::milliseconds(0), nullptr), std::nullopt);
  ASSERT_TRUE(WaitForWorkers());
  // Only the first three jobs ever started, since the stop kept the pool from starting job 3 after
  // job 0 was taken.
  EXPECT_EQ(jobs->Started(), 3u);
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun Cli(const std::vector<std::string>& args, StopSignal* stop = nullptr,
           std::istream* in = nullptr) {
  // Runs the command in this process, with string streams for output and error. stop and in pass
  // straight into CliStreams, and its boolean is false in every run here.
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCli(args, CliStreams{out, err, in, false, stop});
  return {status, out.str(), err.str()};
}

// The link lines of page n, as --format text prints them (UTF-8, LF).
std::string PageLines(int n) {
  std::string lines;
  for (int k = 0; k < 3; ++k) {
    lines += "qvod://" + std::to_string(n * 100 + k) + "|H" + std::to_string(k) + "|集" +
             std::to_string(n) + "-" + std::to_string(k) + ".rmvb|\n";
  }
  return lines;
}

class CliBatchTest : public ::testing::Test {
 protected:
  // All pages sit on one server, and so on one host, so the batch runs below test the bound at a
  // single host.
  static constexpr int kPages = 24;

  // Serves each page in GBK with the same three links PageLines prints in UTF-8. Extra pages cover
  // no links, a link repeated from page 0, and a script that channel 3 follows. The seeded delays
  // give the same timings on every run.
  static void SetUpTestSuite() {
    LocalHttpServer& server = LocalHttpServer::Get();
    std::mt19937 random(11);
    for (int n = 0; n < kPages; ++n) {
      std::string page;
      for (int k = 0; k < 3; ++k) {
        page += "<a href=\"qvod://" + std::to_string(n * 100 + k) + "|H" + std::to_string(k) + "|" +
                Gbk("集") + std::to_string(n) + "-" + std::to_string(k) + ".rmvb|\">x</a>\n";
      }
      // Held back 20 to 60 ms, so that later pages often finish first.
      server.Put(Path(n), page, 200, "text/html", 20 + static_cast<int>(random() % 41));
    }
    server.Put("/batch/none.html", "no links here", 200, "text/html", 5);
    server.Put("/batch/repeat.html", "qvod://0|H0|" + Gbk("集") + "0-0.rmvb| qvod://9|Z|new.rmvb|");
    server.Put("/batch/script.html", "<script src=\"/playdata/42/7.js?1\"></script>");
    // The script the page refers to. Its link comes out with each %7C read as a bar.
    server.Put("/playdata/42/7.js?", "var a='$qvod://5%7CS%7Cscript.rmvb%7C$qvod';");
  }
  // Fails the test if a page worker started by the run is still running.
  void TearDown() override { ASSERT_TRUE(WaitForWorkers()) << "a page worker did not end"; }

  static std::string Path(int n) { return "/batch/p" + std::to_string(n) + ".html"; }
  static std::string Url(const std::string& path) { return LocalHttpServer::Get().Url(path); }
  static std::vector<std::string> AllPages() {
    std::vector<std::string> urls;
    for (int n = 0; n < kPages; ++n) {
      urls.push_back(Url(Path(n)));
    }
    return urls;
  }
};

// Eight at once give byte for byte what one at a time gives, and the server
// never answers more than two of them at once (they share one host).
TEST_F(CliBatchTest, ManyAtOnceKeepTheOrderAndTheBoundPerHost) {
  std::string expected;
  for (int n = 0; n < kPages; ++n) {
    expected += PageLines(n);
  }
  // For each format, the eight-job run must equal the single runs joined, byte for byte. For text
  // it must also equal PageLines for every page.
  for (const char* format : {"text", "raw"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> one_at_a_time;
    std::string singles;
    for (const std::string& url : AllPages()) {
      singles += Cli({"--format", format, "-c", "1", url}).out;
    }
    // Clears the request log so PeakRunning measures the batch run alone.
    LocalHttpServer::Get().ClearRequests();
    std::vector<std::string> args = {"-j", "8", "--format", format, "-c", "1"};
    const std::vector<std::string> urls = AllPages();
    args.insert(args.end(), urls.begin(), urls.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, singles);
    if (std::string(format) == "text") {
      EXPECT_EQ(run.out, expected);
    }
    // With eight jobs but one host, the server must never have had more than two requests in
    // flight.
    const int peak = LocalHttpServer::Get().PeakRunning();
    EXPECT_LE(peak, 2);
    EXPECT_GE(peak, 1);
  }
}

TEST_F(CliBatchTest, ReadsTheListFromAFileOrStandardInputAfterTheCommandLine) {
  testing::TempHome home;
  const std::string list = home.desktop() + "/list.txt";
  std::ofstream(testing::Path(list), std::ios::binary)
      << "# episodes\n"
      << Url(Path(2)) << "\r\n\n  " << Url(Path(3)) << "\nnot an address\n";
  // The command-line address comes first, then the list's. The refused line makes the status 1,
  // yet all three pages still print in that order.
  const CliRun from_file = Cli({"-c", "1", Url(Path(1)), "-i", list});
  EXPECT_EQ(from_file.status, 1);
  EXPECT_EQ(from_file.out, PageLines(1) + PageLines(2) + PageLines(3));
  EXPECT_NE(from_file.err.find(list + ":5: not an http or https address: not an address"),
            std::string::npos)
      << from_file.err;
  EXPECT_NE(from_file.err.find("qvodgrab-cli: 3 pages, 9 links, 0 without links"),
            std::string::npos)
      << from_file.err;

  std::istringstream in(Url(Path(4)) + "\n");
  // "-i -" reads the list from the given input stream instead of a file.
  const CliRun from_stdin = Cli({"-q", "-c", "1", "-i", "-"}, nullptr, &in);
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.out, PageLines(4));
  EXPECT_EQ(from_stdin.err, "");  // -q: no summary
}

TEST_F(CliBatchTest, UniqueKeepsALinkOnTheFirstPageThatHasIt) {
  // repeat.html repeats page 0's first link and adds a new one, so with --unique only the new link
  // prints for it.
  const CliRun run = Cli({"--unique", "-c", "1", Url(Path(0)), Url("/batch/repeat.html")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, PageLines(0) + "qvod://9|Z|new.rmvb|\n");
}

TEST_F(CliBatchTest, JsonLinesGiveLinksAndFailures) {
  // In jsonl the index counts from 1 on each page. none.html has no links, so it gives an error
  // object and makes the status 1.
  const CliRun run =
      Cli({"--format", "jsonl", "-c", "1", Url("/batch/repeat.html"), Url("/batch/none.html")});
  EXPECT_EQ(run.status, 1);
  const std::string page = Url("/batch/repeat.html");
  EXPECT_EQ(run.out,
            "{\"page\":\"" + page +
                "\",\"channel\":1,\"index\":1,\"size\":0,\"hash\":\"H0\",\"name\":\"集0-0.rmvb\","
                "\"name_stray_bytes\":false,\"line\":\"qvod://0|H0|集0-0.rmvb|\"}\n"
                "{\"page\":\"" +
                page +
                "\",\"channel\":1,\"index\":2,\"size\":9,\"hash\":\"Z\",\"name\":\"new.rmvb\","
                "\"name_stray_bytes\":false,\"line\":\"qvod://9|Z|new.rmvb|\"}\n"
                "{\"page\":\"" +
                Url("/batch/none.html") +
                "\",\"error\":\"no-links\",\"message\":\"no links of channel 1's form\"}\n");
}

// A saved page runs without a fetch; channel 3 fetches its script from --base.
TEST_F(CliBatchTest, ASavedPageRunsTheChannelsWithoutAFetch) {
  testing::TempHome home;
  const std::string saved = home.desktop() + "/page.html";
  const std::string script_page = "<script src=\"/playdata/42/7.js?1\"></script>";
  // The saved file holds a link, a NUL, a second link and the script tag. Reading stops at the
  // NUL, so only the first link prints, and the server sees no request.
  std::ofstream(testing::Path(saved), std::ios::binary)
      << "qvod://8|F|file.rmvb|" << std::string(1, '\0') << "qvod://9|G|cut.rmvb|" << script_page;
  LocalHttpServer::Get().ClearRequests();
  const CliRun file = Cli({"--page", saved});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, "qvod://8|F|file.rmvb|\n");  // cut before the NUL
  EXPECT_TRUE(LocalHttpServer::Get().Requests().empty());

  std::istringstream in(script_page);
  const std::string base = Url("/batch/script.html");
  // The page comes from standard input. Channel 3 resolves the script path against --base and
  // fetches the script from the server.
  const CliRun with_base = Cli({"--page", "-", "--base", base, "-c", "3"}, nullptr, &in);
  EXPECT_EQ(with_base.status, 0) << with_base.err;
  EXPECT_EQ(with_base.out, "qvod://5|S|script.rmvb|\n");

  std::ofstream(testing::Path(saved), std::ios::binary) << script_page;
  // Without --base, channel 3 cannot fetch the script, so the run fails with status 1.
  const CliRun no_base = Cli({"--page", saved, "-c", "3"});
  EXPECT_EQ(no_base.status, 1);
  EXPECT_NE(no_base.err.find("channel 3 needs --base"), std::string::npos) << no_base.err;

  // --page together with an address is a usage error, status 2.
  const CliRun usage = Cli({"--page", saved, Url(Path(0))});
  EXPECT_EQ(usage.status, 2);
}

// A stream that stops the run when the first page's lines are flushed.
class StopAtFirstFlush : public std::stringbuf {
 public:
  explicit StopAtFirstFlush(StopSignal& stop) : stop_(stop) {}

 protected:
  // Runs on each flush. The first flush that finds text in the buffer stops the run, so the stop
  // lands right after the first printed lines.
  int sync() override {
    if (!str().empty()) {
      stop_.Stop();
    }
    return 0;
  }

 private:
  StopSignal& stop_;
};

TEST_F(CliBatchTest, AStopPrintsWholePagesAndSavesExactlyThem) {
  testing::TempHome home;
  const std::string list = home.desktop() + "/saved.txt";
  StopSignal stop;
  StopAtFirstFlush buffer(stop);
  std::ostream out(&buffer);
  std::ostringstream err;
  std::vector<std::string> args = {"-j", "4", "-c", "1", "-o", list};
  const std::vector<std::string> urls = AllPages();
  args.insert(args.end(), urls.begin(), urls.end());
  // Four jobs, with the list saved by -o. The run must end with kStoppedStatus once the first
  // flush triggers the stop.
  EXPECT_EQ(RunCli(args, CliStreams{out, err, nullptr, false, &stop}), kStoppedStatus);
  // Pages done before the stop came out in order, each whole, and no more.
  const std::string printed = buffer.str();
  std::string pages;
  int whole = 0;
  // Joins whole pages in order until they reach the printed length. The equality check then shows
  // the output is exactly that many whole pages.
  while (pages.size() < printed.size() && whole < kPages) {
    pages += PageLines(whole++);
  }
  EXPECT_EQ(printed, pages);
  EXPECT_GE(whole, 1);
  // At least one page printed, since the stop follows a flush with text, and not every page did.
  EXPECT_LT(whole, kPages);
  // The saved file must hold the same lines converted to GBK, with CR LF line ends.
  std::string saved = Gbk(printed);
  std::string crlf;
  for (char c : saved) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_EQ(ReadFile(list), crlf);
  EXPECT_NE(err.str().find("stopped"), std::string::npos) << err.str();

  // A stop signalled before the run starts gives the stopped status and no output.
  StopSignal before;
  before.Stop();
  const CliRun none = Cli({"-c", "1", Url(Path(0)), Url(Path(1))}, &before);
  EXPECT_EQ(none.status, kStoppedStatus);
  EXPECT_EQ(none.out, "");
}

TEST_F(CliBatchTest, UsageErrorsOfTheNewOptions) {
  // Each case is a bad option value, two inputs that both claim standard input, --base without
  // --page or with a non-http scheme, or an unreadable list file. Every case must exit 2 with a
  // message on standard error and nothing on standard output.
  const std::vector<std::vector<std::string>> cases = {
      {"-j", "0", "http://127.0.0.1/"},
      {"-j", "33", "http://127.0.0.1/"},
      {"--jobs=x", "http://127.0.0.1/"},
      {"--per-host", "0", "http://127.0.0.1/"},
      {"--wait", "-1", "http://127.0.0.1/"},
      {"--wait", "1.2.3", "http://127.0.0.1/"},
      {"--format", "xml", "http://127.0.0.1/"},
      {"--base", "http://127.0.0.1/", "http://127.0.0.1/"},
      {"--page", "x.html", "--base", "ftp://a/"},
      {"-i", "-", "--page", "-"},
      {"--unique=yes", "http://127.0.0.1/"},
      {"-i", "/nonexistent/list.txt"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(run.err.empty());
  }
}

}  // namespace
}  // namespace qvod
