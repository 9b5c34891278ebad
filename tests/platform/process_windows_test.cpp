// Programs started on Windows, and the Win32 clipboard.
#include <gtest/gtest.h>

#include "platform/clipboard.hpp"
#include "platform/process.hpp"

namespace velto {
namespace {

TEST(WindowsProcess, AProgramGetsItsInputAndGivesItsOutputAndExitStatus) {
  auto echoed = runProgram({"cmd.exe", "/c", "echo", "hello"});
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(*echoed, "hello\r\n");
  auto piped = runProgram({"cmd.exe", "/q"}, "echo from-stdin\r\nexit 0\r\n");  // commands read from the pipe
  ASSERT_TRUE(piped) << piped.error().message;
  EXPECT_NE(piped->find("from-stdin"), std::string::npos) << *piped;
  auto failed = runProgram({"cmd.exe", "/c", "exit", "3"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cmd.exe 以状态 3 退出");
  auto missing = startDetached({"no-such-program-here.exe"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "无法启动 no-such-program-here.exe：找不到这个程序");
}

TEST(WindowsClipboard, TextGoesInAndComesBackUnchanged) {
  if (auto set = clipboardSet("密钥 sk-1\n"); !set) GTEST_SKIP() << "no clipboard here: " << set.error().message;
  auto got = clipboardGet();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "密钥 sk-1\n");
}

}  // namespace
}  // namespace velto
