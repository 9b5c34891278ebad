// A client's files under unlucky and hostile conditions: modes of files that
// receive the key, a failure halfway through, and symbolic links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <filesystem>
#include <functional>

#include "platform/files.hpp"
#include "store/file_client.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::fileClient;
using velto::testing::modeOf;
using velto::testing::params;
using velto::testing::slurp;
using velto::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Owner given to files by chown in the link test, which runs only as root.
constexpr uid_t kOtherUser = 65534;

// Sets or clears the immutable flag; false where the file system or our
// privileges do not allow it.
bool setImmutable(const std::string& path, bool on) {
#ifdef __linux__
  // Reads the current flags and flips only the immutable bit; a failed open, read or set gives
  // false.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
#else
  (void)path;
  (void)on;
  return false;
#endif
}

// Only an effective uid of 0 may hand a file to another user.
bool canChown() { return ::geteuid() == 0; }

// Writes "x" to one path through a one-file client and drops the backup id, leaving only success
// or the error.
Status applyOne(const std::string& path) {
  auto r = applyClient(fileClient({path}, {{path, "x"}}), params());
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

TEST(ApplyModes, FilesReceivingTheKeyBecomeOwnerOnly) {
  TempHome t;
  struct Case {
    const char* name;
    int mode;  // -1: the file does not exist yet
    bool holdsKey;
    // after is the expected mode; listed says whether the path must be reported in madePrivate.
    unsigned after;
    bool listed;
  };
  // Already private, execute-only for the others and keyless files keep their mode and are not
  // reported; a new file is created 0600 and is not reported either, since nothing was tightened.
  const std::vector<Case> cases = {
      {"open.json", 0644, true, 0600, true},     {"group-writes.json", 0620, true, 0600, true},
      {"others-read.json", 0604, true, 0600, true}, {"private.json", 0600, true, 0600, false},
      {"exec-only.json", 0711, true, 0711, false}, {"no-key.json", 0644, false, 0644, false},
      {"new.json", -1, true, 0600, false},
  };
  FileMap files;
  std::vector<std::string> paths, expected;
  for (const auto& c : cases) {
    const std::string path = t.path(c.name);
    if (c.mode >= 0) {
      t.write(c.name, "old");
      ::chmod(path.c_str(), static_cast<mode_t>(c.mode));
    }
    // Content with sk-test stands for a file that receives the key; without it the mode is left
    // alone.
    files[path] = c.holdsKey ? "key = sk-test\n" : "nothing secret\n";
    paths.push_back(path);
    if (c.listed) expected.push_back(path);
  }
  // The usual dotfiles link: the target is tightened, the link stays a link.
  const std::string target = t.write("dotfiles/linked.json", "old");
  ::chmod(target.c_str(), 0644);
  const std::string link = t.path("linked.json");
  fs::create_symlink(target, link);
  files[link] = "sk-test";
  paths.push_back(link);
  expected.push_back(link);
  // The madePrivate list is expected in sorted order, with the link reported under its own path,
  // not its target's.
  std::sort(expected.begin(), expected.end());

  std::vector<std::string> madePrivate;
  auto id = applyClient(fileClient(paths, files), params(), &madePrivate);
  ASSERT_TRUE(id) << id.error().message;
  for (const auto& c : cases) EXPECT_EQ(modeOf(t.path(c.name)), c.after) << c.name;
  EXPECT_TRUE(fs::is_symlink(link));
  // The target, not the link, gets 0600 and the new content.
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(slurp(target), "sk-test");
  EXPECT_EQ(madePrivate, expected);
}

TEST(ApplyTogether, LaterFailurePutsEarlierFilesBack) {
  struct Case {
    const char* name;
    // Makes the last file of the map impossible to write; false: not possible here.
    std::function<bool(TempHome&, const std::string&)> block;
    std::function<void(const std::string&)> unblock;
    const char* failure;  // how the error starts
  };
  const std::vector<Case> cases = {
      {"immutable file",
       [](TempHome& t, const std::string& path) {
         // Creates z and sets its immutable flag, which needs privilege and file-system support;
         // otherwise the case is skipped.
         t.write(path.substr(t.home().size() + 1), "locked");
         return setImmutable(path, true);
       },
       [](const std::string& path) { setImmutable(path, false); }, "写入 "},
      {"a file where its directory must go",
       [](TempHome& t, const std::string& path) {
         // A regular file named like z's parent directory makes the directory creation for z fail.
         t.write(fs::path(path).parent_path().lexically_relative(t.home()).string(), "a file");
         return true;
       },
       [](const std::string&) {}, "mkdir "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome t;
    // a exists with mode 0644, b is new in a new directory, and z is written last.
    const std::string a = t.write("a.json", "A"), b = t.path("b/new.json"), z = t.path("z/last.json");
    ::chmod(a.c_str(), 0644);
    if (!c.block(t, z)) {
      std::cerr << "[  SKIPPED ] " << c.name << ": not possible on this file system\n";
      continue;
    }
    // A record saved beforehand lets the test check that a failed write leaves the state file byte
    // for byte as it was.
    AppliedStates earlier;
    earlier["claude-code"] = {"2026-01-01T10:00:00+08:00", "https://old", "m0", "20260101-100000"};
    ASSERT_TRUE(saveState(earlier));
    const std::string stateBefore = slurp(statePath());

    std::vector<std::string> madePrivate;
    auto r = applyClient(fileClient({a, b, z}, {{a, "key sk-test"}, {b, "NEW"}, {z, "Z"}}), params(), &madePrivate);
    // The flag is cleared before any assertion can end the case, so the temporary home can still
    // be removed.
    c.unblock(z);
    ASSERT_FALSE(r);
    const std::string message = r.error().message;
    EXPECT_TRUE(message.starts_with(c.failure)) << message;
    // The suffix says the files already written were taken back; it appears only when an earlier
    // file was written.
    EXPECT_TRUE(message.ends_with("（已撤回本次已写入的文件）")) << message;
    EXPECT_EQ(slurp(a), "A");
    // Rolling back also restores a's mode, which the key would otherwise have tightened to 0600.
    EXPECT_EQ(modeOf(a), 0644u);
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(slurp(statePath()), stateBefore);
    EXPECT_TRUE(madePrivate.empty());
    auto backups = listBackups("claude-code");
    // The backup made before writing stays, but it holds no after copies.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_FALSE(backups[0].HasAfter());
  }
}

TEST(ApplyTogether, FirstFileFailingKeepsThePlainMessage) {
  TempHome t;
  const std::string blocked = t.path("blocker/config.json");
  t.write("blocker", "a file");
  // Only the blocked path is listed, so the second file in the map is not written either.
  auto r = applyClient(fileClient({blocked}, {{blocked, "x"}, {t.path("later.json"), "y"}}), params());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.ends_with("（已撤回本次已写入的文件）")) << r.error().message;
  EXPECT_FALSE(fs::exists(t.path("later.json")));
}

TEST(ClientLinks, LinkToAnotherUsersFileIsRefused) {
  if (!canChown()) GTEST_SKIP() << "needs root to give a file to another user";
  TempHome t;
  const std::string foreign = t.write("elsewhere/config.toml", "theirs");
  ::chown(foreign.c_str(), kOtherUser, kOtherUser);
  const std::string foreignDir = t.path("foreign-dir");
  fs::create_directories(foreignDir);
  ::chown(foreignDir.c_str(), kOtherUser, kOtherUser);
  const std::string mine = t.write("mine.json", "{}");

  // Two cases: a link to a file owned by another user, and a link to a file not yet created in
  // another user's directory.
  for (const std::string& target : {foreign, foreignDir + "/not-yet.toml"}) {
    SCOPED_TRACE(target);
    const std::string link = t.path("client/config.toml");
    fs::create_directories(t.path("client"));
    fs::remove(link);
    fs::create_symlink(target, link);
    // mine comes first and still reads "{}", so the refusal happens before anything is written and
    // no backup is made.
    auto r = applyClient(fileClient({mine, link}, {{mine, "sk-test"}, {link, "sk-test"}}), params());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("属于另一个用户"), std::string::npos) << r.error().message;
    EXPECT_EQ(slurp(foreign), "theirs");
    EXPECT_FALSE(fs::exists(foreignDir + "/not-yet.toml"));
    EXPECT_EQ(slurp(mine), "{}");
    EXPECT_TRUE(listBackups("claude-code").empty());
  }

  // Restoring through such a link is refused as well.
  const std::string plain = t.write("plain.toml", "before");
  auto id = applyClient(fileClient({plain}, {{plain, "after"}}), params());
  ASSERT_TRUE(id) << id.error().message;
  fs::remove(plain);
  // Swaps the written file for a link to the other user's file, then tries to put the backup back
  // through it.
  fs::create_symlink(foreign, plain);
  auto undo = restoreBackup("claude-code", *id, false);
  ASSERT_FALSE(undo);
  EXPECT_NE(undo.error().message.find("属于另一个用户"), std::string::npos) << undo.error().message;
  EXPECT_EQ(slurp(foreign), "theirs");
}

// A symbolic link anywhere below the data directory is never followed: the
// operation fails with a clear message and nothing outside changes.
TEST(DataLinks, NeverFollowedBelowTheDataDirectory) {
  struct Case {
    const char* link;  // below the data directory
    bool toDir;        // points at the outside directory (else at the file in it)
    std::function<Status(const std::string& client)> run;
  };
  const std::string id = "20260101-100000";
  // The backups root, a client folder and a backup folder are linked to the outside directory;
  // state.json and settings.json are linked to the victim file.
  const std::vector<Case> cases = {
      {"backups", true, applyOne},
      {"backups/claude-code", true, applyOne},
      {"backups/claude-code/20260101-100000", true,
       [id](const std::string&) -> Status {
         if (auto r = restoreBackup("claude-code", id, false); !r) return std::unexpected(r.error());
         return {};
       }},
      {"state.json", false, [](const std::string&) { return saveState({}); }},
      {"settings.json", false, [](const std::string&) { return saveSettings({"https://r", ""}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    TempHome t;
    const std::string client = t.write("client.json", "mine");
    // The outside directory looks like a backup whose files would be put back.
    const std::string outside = t.path("outside");
    const std::string victim = t.write("outside/victim", "V");
    // The fake meta.json names the client file with victim as its saved copy, so following the
    // link would copy V over it.
    t.write("outside/meta.json", R"({"id":"20260101-100000","createdAt":"x","files":[{"path":")" + client +
                                     R"(","existed":true,"name":"victim"}]})");
    // The link goes under the real data directory, at the level the case names.
    const std::string link = joinPath(dataDir(), c.link);
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(c.toDir ? outside : victim, link);

    Status st = c.run(client);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message.find("是符号链接"), std::string::npos) << st.error().message;
    EXPECT_EQ(slurp(victim), "V");
    EXPECT_EQ(slurp(client), "mine");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside)) ++entries;
    // The outside directory still holds only victim and meta.json.
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(listBackups("claude-code").empty());
    EXPECT_TRUE(loadState().empty());
  }
}
