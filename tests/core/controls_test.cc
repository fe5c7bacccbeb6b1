// HeadlessControls' result box, which it keeps in blocks: whatever the appends
// and sets, the box reads as their text, and every block the CLI takes out but
// the last ends with a line feed.
#include "core/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qvod {
namespace {

// One operation on the result box, replayed in order against an expected string.
struct Step {
  bool set;  // SetText, else AppendResult
  std::string text;
};

// Returns count copies of line, used to build one append far longer than a block.
std::string Lines(std::size_t count, const std::string& line) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    text += line;
  }
  return text;
}

// Returns the blocks joined, and checks that each but the last ends a line.
std::string CheckedJoin(const std::vector<std::string>& blocks) {
  std::string joined;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    // An empty block fails too, so the blocks cannot pad their count.
    EXPECT_FALSE(blocks[k].empty()) << "block " << k;
    if (k + 1 < blocks.size()) {
      EXPECT_EQ(blocks[k].back(), '\n') << "block " << k;
    }
    joined += blocks[k];
  }
  return joined;
}

TEST(HeadlessResultBox, ReadsAsItsAppendsAndSetsWhateverTheBlocks) {
  // Each copy is 11 + 80 + 13 = 104 bytes long.
  const std::string line = "qvod://123|" + std::string(80, 'A') + "|film.rmvb|\r\n";
  // 3000 bytes with no line feed, so a block cannot simply be cut after a line.
  const std::string unbroken(3000, 'x');
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool read_between = false;  // the box is read after every step
  };
  // Cases with empty steps are filled in below by their index, so the indices 2, 3, 4, 11 and 12
  // must keep their positions.
  std::vector<Case> cases = {
      {"nothing", {}},
      {"a few lines", {{false, line}, {false, line}, {false, "qvod://1|2|3|\r\n"}}},
      {"megabytes of lines", {}},
      {"megabytes without a line feed", {}},
      {"a line feed now and then", {}},
      {"set, then appends", {{true, "first\r\n"}, {false, line}, {false, line}}},
      {"set without a line feed, then appends", {{true, "first"}, {false, line}}},
      {"lines, then a text without a line feed",
       {{false, line}, {false, line}, {true, "no links"}}},
      {"lines, then emptied", {{false, line}, {true, ""}}},
      {"empty appends", {{false, ""}, {false, line}, {false, ""}}},
      {"an append longer than a block", {{false, line}, {false, Lines(30000, line)}}},
      {"lines read back one by one", {}, true},
      {"a line feed now and then, read back", {}, true},
  };
  // 40000 × 104 = 4,160,000 bytes, about four megabytes of whole lines.
  for (int k = 0; k < 40000; ++k) {
    cases[2].steps.push_back({false, line});
  }
  for (int k = 0; k < 1000; ++k) {
    cases[3].steps.push_back({false, unbroken});
  }
  for (int k = 0; k < 1000; ++k) {
    // k % 100 == 99 puts a single "\n" in place of every hundredth text, giving 10 line feeds
    // among 990 unbroken texts.
    cases[4].steps.push_back({false, k % 100 == 99 ? "\n" : unbroken});
  }
  cases[11].steps = std::vector<Step>(2000, {false, line});
  // The same steps as case 4, but read after each one, to show that reading does not change where
  // the blocks end.
  cases[12].steps = cases[4].steps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessControls controls;
    std::string expected;
    for (const Step& step : c.steps) {
      if (step.set) {
        controls.SetText(Control::kResultBox, step.text);
        // A set replaces the whole box, so the expected text restarts at the new text.
        expected = step.text;
      } else {
        controls.AppendResult(step.text);
        expected += step.text;
      }
      if (c.read_between) {
        ASSERT_EQ(controls.Text(Control::kResultBox), expected);
      }
    }
    EXPECT_EQ(controls.Text(Control::kResultBox), expected);
    const std::vector<std::string> blocks = controls.TakeResultBlocks();
    EXPECT_EQ(CheckedJoin(blocks), expected);
    // Blocks of about a megabyte, whether or not the box was read meanwhile.
    EXPECT_LE(blocks.size(), expected.size() / (std::size_t{1} << 20) + 2);
    EXPECT_EQ(controls.Text(Control::kResultBox), "");
    // Replaying the steps checks that TakeText also returns the whole text and leaves no blocks
    // behind.
    for (const Step& step : c.steps) {
      (step.set ? controls.SetText(Control::kResultBox, step.text)
                : controls.AppendResult(step.text));
    }
    EXPECT_EQ(controls.TakeText(Control::kResultBox), expected);
    EXPECT_TRUE(controls.TakeResultBlocks().empty());
  }
}

TEST(HeadlessResultBox, AppendsFromSeveralThreadsStayWholeAndInOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 20000;
  HeadlessControls controls;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&controls, t] {
      for (int n = 0; n < kLines; ++n) {
        // Each line carries its thread and sequence number, so the reader can tell whose line it
        // is and where it belongs.
        controls.AppendResult("t" + std::to_string(t) + " " + std::to_string(n) + "\r\n");
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::string box = CheckedJoin(controls.TakeResultBlocks());
  // next[t] is the number expected next from thread t. The threads may interleave, but each
  // thread's own lines must come in order.
  std::vector<int> next(kThreads, 0);
  std::size_t from = 0;
  while (from < box.size()) {
    const std::size_t end = box.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    const std::string line = box.substr(from, end - from);
    const std::size_t blank = line.find(' ');
    // A line torn by another thread's append would lack the leading 't' or the space.
    ASSERT_TRUE(line[0] == 't' && blank != std::string::npos) << line;
    const int t = std::stoi(line.substr(1, blank - 1));
    ASSERT_EQ(std::stoi(line.substr(blank + 1)), next[t]++) << line;
    from = end + 2;
  }
  // Every thread ends at kLines, so no line was lost or duplicated.
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
}  // namespace qvod
