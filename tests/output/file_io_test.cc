/*
 * Tests WriteFileWhole with each Durability value, looping over kDurabilities in a fresh TempHome
 * per pass. The first test creates a file and then replaces it with shorter and empty content. The
 * other two check that a write into an existing folder, an unusable parent or an empty or
 * slash-ended path returns false and leaves the desktop as it was. FolderEntries confirms that no
 * temporary file is left beside the target.
 */
#include "output/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qvod {
namespace {

namespace fs = std::filesystem;
using qvod::testing::FolderEntries;
using qvod::testing::Path;
using qvod::testing::ReadFile;
using qvod::testing::TempHome;

// Whether flushed or left in the cache, a write is whole and fails cleanly.
constexpr Durability kDurabilities[] = {Durability::kFlushed, Durability::kCached};

TEST(WriteFileWhole, CreatesThenReplacesTheWholeFile) {
  for (const Durability durability : kDurabilities) {
    SCOPED_TRACE(static_cast<int>(durability));
    TempHome home;
    const std::string path = home.desktop() + "/list.txt";
    // The content is built with explicit lengths so that the trailing NUL byte is part of it; a
    // plain literal would end at the NUL.
    ASSERT_TRUE(WriteFileWhole(path, std::string("long content\r\n", 14) + std::string(1, '\0'),
                               durability));
    EXPECT_EQ(ReadFile(path), std::string("long content\r\n\0", 15));
    // Shorter content after longer content shows that a replacement leaves no tail of the earlier
    // 15 bytes.
    ASSERT_TRUE(WriteFileWhole(path, "short", durability));
    EXPECT_EQ(ReadFile(path), "short");
    // Empty content still counts as a successful write and leaves a zero-length file.
    ASSERT_TRUE(WriteFileWhole(path, "", durability));
    EXPECT_EQ(ReadFile(path), "");
    // After three writes the folder holds only the target, so every temporary file was removed or
    // renamed away.
    EXPECT_EQ(FolderEntries(home.desktop()), std::vector<std::string>{"list.txt"});
  }
}

TEST(WriteFileWhole, FailsWhenTheTargetIsAFolder) {
  for (const Durability durability : kDurabilities) {
    SCOPED_TRACE(static_cast<int>(durability));
    TempHome home;
    const std::string path = home.desktop() + "/taken";
    fs::create_directory(Path(path));
    // The folder is given a file inside so the test can also see that a failed write neither
    // removes nor replaces the folder's contents.
    qvod::testing::WriteFile(path + "/inside", "kept");
    EXPECT_FALSE(WriteFileWhole(path, "new", durability));
    EXPECT_TRUE(fs::is_directory(Path(path)));
    EXPECT_EQ(ReadFile(path + "/inside"), "kept");
    EXPECT_EQ(FolderEntries(home.desktop()), std::vector<std::string>{"taken"});
  }
}

TEST(WriteFileWhole, FailsWhenTheFolderCannotHoldFiles) {
  for (const Durability durability : kDurabilities) {
    SCOPED_TRACE(static_cast<int>(durability));
    TempHome home;
    const std::string file = home.desktop() + "/plain";
    qvod::testing::WriteFile(file, "x");
    // The four failing paths are: a parent that is a regular file, a parent that does not exist,
    // an empty path, and a path ending in a separator with no file name.
    EXPECT_FALSE(WriteFileWhole(file + "/below.txt", "new", durability));
    EXPECT_FALSE(WriteFileWhole(home.desktop() + "/missing/below.txt", "new", durability));
    EXPECT_FALSE(WriteFileWhole("", "new", durability));
    EXPECT_FALSE(WriteFileWhole(home.desktop() + "/", "new", durability));
    EXPECT_EQ(ReadFile(file), "x");
    EXPECT_EQ(FolderEntries(home.desktop()), std::vector<std::string>{"plain"});
  }
}

}  // namespace
}  // namespace qvod
