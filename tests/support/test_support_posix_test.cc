// The temporary HOME on Linux points the environment into it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace qvod::testing {
namespace {

TEST(TempHome, PointsHomeAndDesktopIntoAFolderThatGoesAway) {
  // Sets one variable and removes another before the home exists, so the checks after the scope
  // show that both a changed value and an absent one come back.
  setenv("XDG_DESKTOP_DIR", "/before", 1);
  unsetenv("XDG_CONFIG_HOME");
  // An unset HOME is recorded as an empty string, and the check after the scope uses the same
  // fallback.
  const std::string old_home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  std::string home;
  {
    TempHome temp;
    home = temp.home();
    EXPECT_EQ(getenv("HOME"), home);
    EXPECT_EQ(getenv("XDG_DESKTOP_DIR"), temp.desktop());
    EXPECT_TRUE(std::filesystem::is_directory(temp.desktop()));
    EXPECT_TRUE(std::filesystem::is_empty(temp.desktop()));
    // The explicit length of 4 keeps the NUL byte, so reading back equal shows no truncation and
    // no CR/LF translation.
    ASSERT_TRUE(WriteFile(temp.desktop() + "/a.txt", std::string("x\0\r\n", 4)));
    EXPECT_EQ(ReadFile(temp.desktop() + "/a.txt"), std::string("x\0\r\n", 4));
  }
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_EQ(std::string(getenv("HOME") != nullptr ? getenv("HOME") : ""), old_home);
  EXPECT_STREQ(getenv("XDG_DESKTOP_DIR"), "/before");
  EXPECT_EQ(getenv("XDG_CONFIG_HOME"), nullptr);
  // With the folder gone, reading a missing file gives an empty string and writing below a missing
  // folder fails.
  EXPECT_EQ(ReadFile(home + "/none"), "");
  EXPECT_FALSE(WriteFile(home + "/none/x", "y"));
}

}  // namespace
}  // namespace qvod::testing
