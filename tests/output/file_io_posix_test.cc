// Whole-file writes on Linux: a write cut short by the file-size limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "output/file_io.h"
#include "support/test_support.h"

namespace qvod {
namespace {

namespace fs = std::filesystem;
using qvod::testing::FolderEntries;
using qvod::testing::Path;
using qvod::testing::ReadFile;
using qvod::testing::TempHome;

// A write that stops part way (here at the file-size limit, as on a full disk)
// leaves the earlier file untouched and no temporary file behind.
TEST(WriteFileWhole, KeepsTheEarlierFileWhenTheWriteStopsPartWay) {
  for (const Durability durability : {Durability::kFlushed, Durability::kCached}) {
    SCOPED_TRACE(static_cast<int>(durability));
    TempHome home;
    const std::string path = home.desktop() + "/list.txt";
    ASSERT_TRUE(WriteFileWhole(path, "earlier"));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteFileWhole(path, std::string(4096, 'n'), durability);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_EQ(FolderEntries(home.desktop()), std::vector<std::string>{"list.txt"});
  }
}

}  // namespace
}  // namespace qvod
