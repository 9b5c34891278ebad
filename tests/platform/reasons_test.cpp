// The system's failures reach the user as Chinese sentences naming the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/reasons.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::TempHome;
namespace fs = std::filesystem;

namespace {

std::string failureOf(const Status& st) {
  EXPECT_FALSE(st) << "expected a failure";
  return st ? "" : st.error().message;
}

TEST(SystemReason, CommonErrorsHaveWordsOfTheirOwn) {
  struct Case {
    int err;
    FileAction action;
    const char* want;
  } cases[] = {
      {ENOENT, FileAction::Read, "文件不存在"},     {ENOENT, FileAction::Write, "目录不存在"},
      {ENOENT, FileAction::MakeDir, "目录不存在"},  {EACCES, FileAction::Write, "没有权限"},
      {EPERM, FileAction::Remove, "没有权限"},      {ENOSPC, FileAction::Write, "磁盘已满"},
      {EDQUOT, FileAction::Write, "超出了磁盘配额"}, {EROFS, FileAction::Write, "所在的文件系统是只读的"},
      {EXDEV, FileAction::Write, "不能跨文件系统移动"}, {EIO, FileAction::Sync, "磁盘读写出错"},
      {ENOTDIR, FileAction::MakeDir, "路径中有一段不是目录"},
  };
  for (const auto& c : cases) EXPECT_EQ(systemReason(c.err, c.action), c.want) << c.err;
  // Anything else keeps the system's words, inside a sentence of ours.
  EXPECT_TRUE(systemReason(EPROTO).starts_with("系统错误 " + std::to_string(EPROTO) + "（")) << systemReason(EPROTO);
}

TEST(SystemReason, FileOperationsNameTheFileAndTheReason) {
  TempHome t;
  const std::string missingDir = t.path("gone/config.json");
  EXPECT_EQ(failureOf(writeFileAtomic(missingDir, "x", 0644)), "无法写入 " + missingDir + "：目录不存在");
  auto read = readFile(t.path("absent.json"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "无法读取 " + t.path("absent.json") + "：文件不存在");
  EXPECT_EQ(failureOf(removeFile(t.path("absent.json"))), "无法删除 " + t.path("absent.json") + "：文件不存在");

  const std::string file = t.write("plain", "a file");
  EXPECT_EQ(failureOf(makeDirs(file + "/below", 0755)), "无法创建目录 " + file + "：已经存在同名的文件");
  fs::create_directories(t.path("folder"));
  EXPECT_EQ(failureOf(writeFileAtomic(t.path("folder"), "x", 0644)),
            "无法写入 " + t.path("folder") + "：这是一个目录，不是文件");
  fs::create_symlink(file, t.path("link"));
  EXPECT_EQ(failureOf(writeFileNoFollow(t.path("link"), "x", 0644)),
            "无法写入 " + t.path("link") + "：路径里有符号链接，为安全起见不跟随");
}

TEST(SystemReason, ProgramsThatCannotRunOrFailSaySo) {
  EXPECT_EQ(failureOf(startDetached({"/nonexistent/velto-no-such-program"})),
            "无法启动 /nonexistent/velto-no-such-program：找不到这个程序");
  auto failed = runProgram({"/bin/sh", "-c", "exit 3"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "/bin/sh 以状态 3 退出");
}

}  // namespace
