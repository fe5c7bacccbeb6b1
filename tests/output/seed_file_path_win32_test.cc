// The seed file name rule on Windows, with real files in a temporary folder:
// a name taken from a page reaches nothing but a plain file inside the seed
// folder, judged in UTF-16 as the file system sees it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "output/file_io.h"
#include "output/seed_files.h"
#include "support/test_support.h"

namespace qvod {
namespace {

namespace fs = std::filesystem;
using qvod::testing::FolderContents;
using qvod::testing::Gbk;
using qvod::testing::Path;
using qvod::testing::ReadFile;
using qvod::testing::TempHome;
using qvod::testing::Utf8;
using Files = std::map<std::string, std::string>;  // UTF-8 file name -> content

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

struct NameCase {
  const char* what;
  std::string gbk_name;
  bool written;
};

TEST(SeedFilePathOnWindows, WritesOnlyPlainFilesInsideTheFolder) {
  TempHome home;
  // The seed folder lies deep enough that a name of 60 units is the longest
  // whose path, with ".qsed", fits MAX_PATH (259 units). 60 Chinese characters
  // are 120 bytes in GBK and 180 in UTF-8, and still within what the file
  // system under Wine stores in one name (255 bytes of UTF-8).
  constexpr std::size_t kLongest = 60;
  constexpr std::size_t kFolderLength = 259 - 1 - 5 - kLongest;
  const std::string outer =
      home.desktop() + "\\" + std::string(kFolderLength - home.desktop().size() - 7, 'd');
  const std::string folder = outer + "\\seeds";
  ASSERT_EQ(folder.size(), kFolderLength);
  for (const char c : folder) {
    ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the lengths above count ASCII";
  }
  ASSERT_TRUE(fs::create_directory(Path(outer)));
  const std::size_t longest = kLongest;

  const NameCase cases[] = {
      {"a plain name", "first", true},
      {"an empty name", "", true},
      {"Chinese", Gbk("超级战舰"), true},
      {"0x5C as the second byte of a GBK character", "\x81\x5C", true},
      {"0x5C inside a Chinese name", Gbk("影") + "\x95\x5C" + Gbk("音"), true},
      {"ends in a space before .qsed", "name ", true},
      {"a device name's letters in a longer name", "COM10", true},
      {"device letters with more after them", "console", true},
      {"a backslash", "a\\b", false},
      {"a slash", "a/b", false},
      {"a colon (an alternate data stream)", "a:b", false},
      {"a drive", "C:x", false},
      {"<", "a<b", false},
      {">", "a>b", false},
      {"a double quote", "a\"b", false},
      {"?", "a?b", false},
      {"*", "a*", false},
      {"a tab", "a\tb", false},
      {"U+0001", "a\x01", false},
      {"CON", "CON", false},
      {"con in lower case", "con", false},
      {"con with spaces before the extension", "con  ", false},
      {"PRN", "PrN", false},
      {"AUX", "aux", false},
      {"NUL", "NUL", false},
      {"COM1", "COM1", false},
      {"com9", "com9", false},
      {"LPT1", "LPT1", false},
      {"lpt9", "lpt9", false},
      {"CONIN$", "CONIN$", false},
      {"conout$", "conout$", false},
      {"a byte outside GBK", "a\xFFxb", false},
      {"a lead byte without its second byte", "\x81 b", false},
      {"a path of exactly MAX_PATH - 1 units", std::string(longest, 'n'), true},
      {"one unit longer", std::string(longest + 1, 'n'), false},
      {"Chinese counted in UTF-16 units, not bytes", Repeat(Gbk("种"), longest), true},
      {"Chinese one unit too long", Repeat(Gbk("种"), longest + 1), false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path(folder));
    const std::string line = "qvod://1|A|" + c.gbk_name + ".rmvb|";
    const SeedReport report = WriteSeedFilesTo(folder, line + "\r\n");
    EXPECT_EQ(report.names, 1);
    EXPECT_EQ(report.written, c.written ? 1 : 0);

    const std::string file_name = Utf8(c.gbk_name) + ".qsed";
    const std::optional<std::string> path = SeedFilePath(folder, c.gbk_name);
    EXPECT_EQ(path, c.written ? std::optional(folder + "/" + file_name) : std::nullopt);
    Files expected;
    if (c.written) {
      expected[file_name] = SeedFileContent(line);
    }
    EXPECT_EQ(FolderContents(folder), expected);
    // Nothing lands beside the folder either: no stream, no file elsewhere.
    EXPECT_EQ(FolderContents(outer).size(), 1u);
  }
}

}  // namespace
}  // namespace qvod
