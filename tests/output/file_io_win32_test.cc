// Whole-file writes on Windows: through the wide file functions, whatever the
// ANSI code page, and nothing half-done when the target cannot be replaced.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "output/file_io.h"
#include "support/test_support.h"

namespace qvod {
namespace {

namespace fs = std::filesystem;
using qvod::testing::FolderEntries;
using qvod::testing::Path;
using qvod::testing::ReadFile;
using qvod::testing::TempHome;

// Another program holds the file open without sharing: the rename fails, the
// earlier content stays and the temporary file is gone.
TEST(WriteFileWholeOnWindows, KeepsAFileThatAnotherProgramHoldsOpen) {
  for (const Durability durability : {Durability::kFlushed, Durability::kCached}) {
    SCOPED_TRACE(static_cast<int>(durability));
    TempHome home;
    const std::string path = home.desktop() + "/影音.txt";
    ASSERT_TRUE(WriteFileWhole(path, "earlier"));
    const HANDLE held = CreateFileW(Path(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFileWhole(path, "new content", durability));
    CloseHandle(held);
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_EQ(FolderEntries(home.desktop()).size(), 1u);
    EXPECT_TRUE(WriteFileWhole(path, "new content", durability));
    EXPECT_EQ(ReadFile(path), "new content");
  }
}

// Folders and files with Chinese names, and paths refused before anything is
// made: a name with a character that stands for a byte outside GBK.
TEST(WriteFileWholeOnWindows, ReachesChineseNamesAndRefusesStrayBytes) {
  TempHome home;
  const std::string folder = home.desktop() + "/种子文件";
  EXPECT_TRUE(CreateFolder(folder));
  EXPECT_TRUE(CreateFolder(folder));  // already there
  EXPECT_TRUE(WriteFileWhole(folder + "\\超级战舰.qsed", "x"));
  EXPECT_EQ(ReadFile(folder + "/超级战舰.qsed"), "x");
  EXPECT_TRUE(fs::is_regular_file(Path(folder + "/超级战舰.qsed")));

  const std::string stray = "\xF4\x8F\xBE\x81";  // U+10FF81, the stray byte 0x81
  EXPECT_FALSE(WriteFileWhole(folder + "/a" + stray + ".qsed", "x"));
  EXPECT_FALSE(CreateFolder(folder + "/b" + stray));
  EXPECT_FALSE(WriteFileWhole(folder + "/bad\xFF.qsed", "x"));  // not UTF-8
  EXPECT_FALSE(WriteFileWhole(folder + "\\", "x"));
  EXPECT_EQ(FolderEntries(folder).size(), 1u);
}

}  // namespace
}  // namespace qvod
