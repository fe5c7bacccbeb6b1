/*
 * Checks the test support that every platform shares: TempHome's desktop folder and its removal,
 * exact file bytes, a program that cannot start, the local server's control requests, and Gbk/Utf8
 * conversion.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qvod::testing {
namespace {

TEST(TempHome, GivesAnEmptyDesktopThatGoesAway) {
  std::string home;
  {
    TempHome temp;
    home = temp.home();
    EXPECT_TRUE(std::filesystem::is_directory(Path(temp.desktop())));
    EXPECT_TRUE(std::filesystem::is_empty(Path(temp.desktop())));
    // A non-ASCII file name also exercises how paths convert.
    ASSERT_TRUE(WriteFile(temp.desktop() + "/种子.txt", std::string("x\0\r\n", 4)));
    EXPECT_EQ(ReadFile(temp.desktop() + "/种子.txt"), std::string("x\0\r\n", 4));
  }
  EXPECT_FALSE(std::filesystem::exists(Path(home)));
  EXPECT_EQ(ReadFile(home + "/none"), "");
  EXPECT_FALSE(WriteFile(home + "/none/x", "y"));
}

TEST(RunProcess, SaysWhenAProgramCannotStart) {
  // An exit code of -1 with empty output is how a program that never started shows.
  const ProcessResult missing = RunProcess({"/no/such/program"});
  EXPECT_EQ(missing.exit_code, -1);
  EXPECT_EQ(missing.out, "");
}

TEST(LocalHttpServer, LeavesControlRequestsUnrecorded) {
  LocalHttpServer& server = LocalHttpServer::Get();
  EXPECT_EQ(server.Url("/p"), "http://127.0.0.1:" + std::to_string(server.port()) + "/p");
  // Clearing first means that only the Put could show up as a recorded request.
  server.ClearRequests();
  server.Put("/a?b=1", std::string("\0\xFF", 2));
  EXPECT_TRUE(server.Requests().empty()) << "control requests are recorded";
}

TEST(Gbk, RoundTripsThroughUtf8) {
  EXPECT_EQ(Gbk("种子"), "\xD6\xD6\xD7\xD3");  // 种子
  EXPECT_EQ(Utf8("\xD6\xD6\xD7\xD3"), "种子");
}

}  // namespace
}  // namespace qvod::testing
