// The seed file name rule on Linux: what reaches the file system is the
// folder, "/", and the name in UTF-8 with ".qsed".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "output/seed_files.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using qvod::testing::Gbk;

TEST(SeedFilePath, KeepsEveryFileInsideTheFolder) {
  const std::string folder = "/desk/seeds";
  EXPECT_EQ(SeedFilePath(folder, "first"), folder + "/first.qsed");
  EXPECT_EQ(SeedFilePath(folder, ""), folder + "/.qsed");
  EXPECT_EQ(SeedFilePath(folder, ".."), folder + "/...qsed");
  EXPECT_EQ(SeedFilePath(folder, Gbk("超级战舰")), folder + "/超级战舰.qsed");
  EXPECT_EQ(SeedFilePath(folder, std::string(250, 'n')),
            folder + "/" + std::string(250, 'n') + ".qsed");

  EXPECT_EQ(SeedFilePath(folder, "../up"), std::nullopt);
  EXPECT_EQ(SeedFilePath(folder, "/etc/x"), std::nullopt);
  EXPECT_EQ(SeedFilePath(folder, std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(SeedFilePath(folder, std::string(251, 'n')), std::nullopt);
  // 84 characters: 168 bytes in GBK, 252 in UTF-8, too long with ".qsed".
  std::string chinese;
  for (int i = 0; i < 84; ++i) {
    chinese += Gbk("种");
  }
  EXPECT_EQ(SeedFilePath(folder, chinese), std::nullopt);
}

}  // namespace
}  // namespace qvod
