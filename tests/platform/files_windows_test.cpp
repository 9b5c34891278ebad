// The Windows side of the platform layer: paths in UTF-16 at the system's
// edge, replacing a file that a running client holds open, owner-only files,
// reparse points, Credential Manager and the lock between two processes.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/env.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/keychain.hpp"
#include "platform/path_search.hpp"
#include "platform/win32.hpp"
#include "support/scoped_env.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::ScopedEnv;
using testing::TempHome;

// Carries "what|ms|path" to the child process, for example "open|600|C:/t/config.json".
constexpr const char* kHoldOrder = "VELTO_TEST_HOLD";

// This test program started again as a second process that runs only
// WindowsHolder.Holds: it holds path open (or its lock) for ms milliseconds.
class Holder {
 public:
  // The child writes path + ".ready" once it holds the file or lock. That file is the only signal
  // the parent waits for.
  Holder(const std::string& what, const std::string& path, int ms) : ready_(path + ".ready") {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsHolder.Holds";
    {
      // The variable is set only while CreateProcessW runs. The child inherits it with the
      // parent's environment, and the parent's own value is restored when the block ends.
      ScopedEnv order(kHoldOrder, what + "|" + std::to_string(ms) + "|" + path);
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &process)) {
        ::CloseHandle(process.hThread);
        process_ = OwnedHandle(process.hProcess);
      }
    }
    // Waits up to 500 × 20 ms = 10 s for the ready file. It stops at once if the process could not
    // be started.
    for (int i = 0; i < 500 && process_.valid() && !fileExists(ready_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Waiting in the destructor keeps the child alive no longer than the Holder, which each test
  // declares after its TempHome.
  ~Holder() { wait(); }

  bool holding() const { return process_.valid() && fileExists(ready_); }
  void kill() {
    // Exit code 9 marks a forced end. wait() then collects the process and clears the ready file.
    if (process_.valid()) ::TerminateProcess(process_.get(), 9);
    wait();
  }
  void wait() {
    // Waits up to 30 s. Removing the ready file makes a later Holder on the same path wait for its
    // own child.
    if (process_.valid()) ::WaitForSingleObject(process_.get(), 30'000);
    process_.reset();
    (void)removeFile(ready_);
  }

 private:
  std::string ready_;
  OwnedHandle process_;
};

TEST(WindowsHolder, Holds) {
  const std::string order = getEnv(kHoldOrder);
  // In a normal run the variable is empty, so this test is skipped.
  if (order.empty()) GTEST_SKIP() << "runs only as the second process of the tests below";
  // For "open|600|C:/t/x", bar is 4 and second is 8, giving what "open", ms 600 and the rest as
  // path.
  const size_t bar = order.find('|'), second = order.find('|', bar + 1);
  const std::string what = order.substr(0, bar);
  const int ms = std::stoi(order.substr(bar + 1, second - bar - 1));
  const std::string path = order.substr(second + 1);
  OwnedHandle file;
  std::optional<FileLock> lock;
  if (what == "open") {
    // A share mode of 0 denies every other opener while the handle is held, which blocks the
    // parent's replacement.
    file = OwnedHandle(::CreateFileW(widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
  } else {
    // A zero timeout means the lock must be free at once. The lock is moved out so it lives until
    // the hold ends.
    auto taken = FileLock::acquire(path, std::chrono::milliseconds(0));
    ASSERT_TRUE(taken && *taken);
    lock = std::move(**taken);
  }
  ASSERT_TRUE(writeFileAtomic(path + ".ready", "", 0600));
  // On return, the handle or the lock is released as the locals go out of scope.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(WindowsFiles, AChineseUserNameInTheHomePathWorks) {
  TempHome t;
  const std::string home = t.path("Users/张三");
  ASSERT_TRUE(makeDirs(home + "/.claude", 0700));
  const std::string settings = home + "/.claude/settings.json";
  ASSERT_TRUE(writeFileAtomic(settings, "{\"名字\": \"值\"}\r\n", 0644));
  EXPECT_EQ(readFile(settings).value_or(""), "{\"名字\": \"值\"}\r\n");  // CRLF kept, bytes as given
  EXPECT_EQ(listDir(home + "/.claude"), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(isDirectory(home));
  ScopedEnv profile("USERPROFILE", "C:\\Users\\张三");
  // Backslashes in USERPROFILE come back as forward slashes.
  EXPECT_EQ(userHome(), "C:/Users/张三");
}

TEST(WindowsFiles, AFileHeldOpenIsReplacedOnceLetGoOrRefusedAfterTwoSeconds) {
  TempHome t;
  const std::string target = t.write("config.json", "old");
  {
    // The 600 ms hold is shorter than the retry window, so the write waits and then succeeds.
    Holder briefly("open", target, 600);
    ASSERT_TRUE(briefly.holding());
    auto written = writeFileAtomic(target, "new", 0644);
    EXPECT_TRUE(written) << written.error().message;
  }
  EXPECT_EQ(t.read("config.json"), "new");
  Holder long_("open", target, 5000);
  ASSERT_TRUE(long_.holding());
  const auto start = std::chrono::steady_clock::now();
  auto refused = writeFileAtomic(target, "newer", 0644);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, target + " 正被其他程序占用，请先退出该客户端再写入");
  // At least 1900 ms pass before refusal, showing the write retries for about two seconds first.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  long_.kill();
  EXPECT_EQ(t.read("config.json"), "new");
  EXPECT_EQ(listDir(t.home()), std::vector<std::string>{"config.json"});  // no temporary file left
}

TEST(WindowsFiles, KeyFilesAreOwnerOnlyAndReadOnlyFilesShowAsSuch) {
  if (!testing::accessListsKept())
    GTEST_SKIP() << "wine builds a file's access list from its Unix mode bits and keeps no other";
  TempHome t;
  const std::string fresh = t.path("fresh.env");
  auto made = writeSecretFile(fresh, "KEY=sk-1\n", 0600);
  ASSERT_TRUE(made) << made.error().message;
  // The result tells whether an existing file's mode was tightened. It is false for a new file and
  // true when 0666 became 0600.
  EXPECT_FALSE(*made);
  EXPECT_EQ(fileModeOf(fresh), 0600);
  const std::string open = t.write("open.env", "KEY=old\n");
  EXPECT_EQ(fileModeOf(open), 0666);
  auto tightened = writeSecretFile(open, "KEY=sk-2\n", 0644);
  ASSERT_TRUE(tightened) << tightened.error().message;
  EXPECT_TRUE(*tightened);
  EXPECT_EQ(fileModeOf(open), 0600);
  ASSERT_TRUE(setFileMode(open, 0444));
  // A read-only file shows with the owner write bit (0200) cleared.
  EXPECT_EQ(fileModeOf(open).value_or(0) & 0200, 0);
}

TEST(WindowsFiles, ReparsePointsBelowTheDataDirectoryAreRefused) {
  TempHome t;
  const std::string root = t.path("data");
  ASSERT_TRUE(makeDirs(t.path("elsewhere"), 0700));
  ASSERT_TRUE(makeDirs(root, 0700));
  const std::string link = root + "/backups";
  if (!::CreateSymbolicLinkW(widen(link).c_str(), widen(t.path("elsewhere")).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "this account may not create symbolic links (" << windowsReason(::GetLastError()) << ")";
  if (const DWORD a = ::GetFileAttributesW(widen(link).c_str());
      a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "this system shows the link as a plain folder (wine makes it a Unix symbolic link)";
  // linkBelow names the link lying between root and the given path. Creating directories or
  // writing a file through that link is refused.
  EXPECT_EQ(linkBelow(root, link + "/codex/x"), link);
  EXPECT_FALSE(makeDirsBelow(root, link + "/codex", 0700));
  EXPECT_FALSE(writeFileNoFollow(link, "x", 0600));
}

TEST(WindowsFiles, CommandsAreFoundByTheirExtensionOnTheSearchPath) {
  TempHome t;
  const std::string tool = t.write("bin/tool.cmd", "@echo off\r\n");
  t.write("bin/other.txt", "");
  // other.txt is not found because .TXT is not in PATHEXT, and "missing" finds nothing, so one
  // path comes back.
  ScopedEnv path("PATH", "relative;" + t.path("bin"));
  ScopedEnv extensions("PATHEXT", ".COM;.EXE;.CMD");
  EXPECT_EQ(searchPath({"tool", "other", "missing"}), std::vector<std::string>{tool});
  EXPECT_TRUE(isAbsolutePath("C:/x") && isAbsolutePath("c:\\x") && isAbsolutePath("//server/share"));
  // "C:x" is relative to the drive's current directory, so it is not absolute, and neither is the
  // empty path.
  EXPECT_FALSE(isAbsolutePath("x/y") || isAbsolutePath("C:x") || isAbsolutePath(""));
}

TEST(WindowsKeychain, CredentialManagerKeepsGivesAndForgetsTheKey) {
  // A random suffix keeps this run's credential apart from any other run's.
  const std::string account = "velto-test/" + std::to_string(std::random_device{}());
  ASSERT_TRUE(keychainSet(account, "sk-秘密-1"));
  ASSERT_TRUE(keychainSet(account, "sk-秘密-2"));  // replaced, not added
  auto stored = keychainGet(account);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, "sk-秘密-2");
  EXPECT_TRUE(keychainDelete(account));
  auto gone = keychainGet(account);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  EXPECT_TRUE(keychainDelete(account));  // removing what is not there succeeds
}

TEST(WindowsLock, ASecondProcessWaitsForTheLockAndAKilledHolderFreesIt) {
  TempHome t;
  const std::string path = t.path("write.lock");
  {
    Holder holder("lock", path, 5000);
    ASSERT_TRUE(holder.holding());
    // A busy lock gives success with an empty result, not an error, once the 200 ms timeout
    // passes.
    auto busy = FileLock::acquire(path, std::chrono::milliseconds(200));
    ASSERT_TRUE(busy);
    EXPECT_FALSE(*busy);
    holder.kill();
  }
  auto taken = FileLock::acquire(path, std::chrono::milliseconds(2000));
  ASSERT_TRUE(taken && *taken);
  // The killed holder never released the lock, so the next taker is told. After a holder that
  // ended normally (polite) the flag is false.
  EXPECT_TRUE((*taken)->lastHolderDied());
  // Releases the lock so the polite holder can take it next.
  taken->reset();
  {
    Holder polite("lock", path, 100);
    ASSERT_TRUE(polite.holding());
  }
  auto after = FileLock::acquire(path, std::chrono::milliseconds(2000));
  ASSERT_TRUE(after && *after);
  EXPECT_FALSE((*after)->lastHolderDied());
}

TEST(WindowsFiles, NamesOfOneFileCompareEqual) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Names that differ only in case, separator style, or repeated and trailing slashes compare
  // equal. A UNC "//server" path differs from a rooted "/server" one.
  for (const Case& c : std::vector<Case>{
           {"C:/Users/x/.codex", "c:\\users\\X\\.codex", true},
           {"C:/Users/x/.codex", "C:/Users/x//.codex/", true},
           {"//server/share/a", "\\\\server\\share\\a", true},
           {"C:/", "c:\\", true},
           {"C:/Users/x/.codex", "C:/Users/x/.codex2", false},
           {"//server/share", "/server/share", false},
       })
    EXPECT_EQ(comparablePath(c.a) == comparablePath(c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace velto
