// What interrupted writes leave behind, and what must never be taken for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::slurp;
using velto::testing::TempHome;
namespace fs = std::filesystem;

namespace {

enum class Kind { File, OtherUsersFile, Directory, Link, HeldFile };

struct Planted {
  std::string name;
  Kind kind;
  bool removed;
};

// Only root can give a file to another user; elsewhere that entry is left out.
bool planted(const Planted& p) { return p.kind != Kind::OtherUsersFile || ::geteuid() == 0; }

// Our own pattern, regular, ours and not held by a write: only those go.
const std::vector<Planted> kPlanted = {
    {"settings.json.velto-tmp-Ab12Cd", Kind::File, true},
    {"other.toml.velto-tmp-zz99ZZ", Kind::File, true},
    {"foreign.json.velto-tmp-Xy34Zw", Kind::OtherUsersFile, false},
    {"dir.json.velto-tmp-Qw56Er", Kind::Directory, false},
    {"link.json.velto-tmp-Ty78Ui", Kind::Link, false},
    {"held.json.velto-tmp-Op90As", Kind::HeldFile, false},
    {"notes.velto-tmp-toolong7", Kind::File, false},
    {".velto-tmp-abcdef", Kind::File, false},
    {"a.velto-tmp-ab_cde", Kind::File, false},
    {"settings.json.bak", Kind::File, false},
};

// Plants every entry in dir; returns the descriptors that hold the held ones.
std::vector<int> plant(const std::string& dir, const std::string& linkTarget) {
  std::vector<int> held;
  fs::create_directories(dir);
  for (const auto& p : kPlanted) {
    if (!planted(p)) continue;
    const std::string path = dir + "/" + p.name;
    switch (p.kind) {
      case Kind::Directory: fs::create_directories(path); break;
      case Kind::Link: fs::create_symlink(linkTarget, path); break;
      default: {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
          ADD_FAILURE() << "cannot plant " << path;
          continue;
        }
        if (p.kind == Kind::OtherUsersFile) {
          EXPECT_EQ(::fchown(fd, 65534, 65534), 0);
        }
        if (p.kind == Kind::HeldFile) {
          ::flock(fd, LOCK_EX);
          held.push_back(fd);
        } else {
          ::close(fd);
        }
      }
    }
  }
  return held;
}

void expectSwept(const std::string& dir) {
  for (const auto& p : kPlanted) {
    if (!planted(p)) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(dir + "/" + p.name)), !p.removed) << dir << "/" << p.name;
  }
}

}  // namespace

TEST(LeftoverTemps, RemovedBesideTheTargetBeforeAWrite) {
  TempHome t;
  const std::string linkTarget = t.write("keep/me", "K");
  auto held = plant(t.path("client"), linkTarget);
  ASSERT_TRUE(writeFileAtomic(t.path("client/settings.json"), "new", 0600));
  expectSwept(t.path("client"));

  // Through the usual dotfiles link the write lands beside the link's target,
  // and so does the cleanup.
  auto more = plant(t.path("dotfiles"), linkTarget);
  held.insert(held.end(), more.begin(), more.end());
  const std::string target = t.write("dotfiles/config.json", "{}");
  fs::create_directories(t.path("linked"));
  fs::create_symlink(target, t.path("linked/config.json"));
  ASSERT_TRUE(writeFileAtomic(t.path("linked/config.json"), "new", 0600));
  EXPECT_EQ(slurp(target), "new");
  expectSwept(t.path("dotfiles"));
  EXPECT_EQ(slurp(linkTarget), "K");
  for (int fd : held) ::close(fd);
}

TEST(LeftoverTemps, RemovedBelowADirectoryWithoutFollowingLinks) {
  TempHome t;
  const std::string root = t.path("data");
  const std::string outside = t.path("outside");
  const std::string linkTarget = t.write("keep/me", "K");
  std::vector<int> held;
  for (const std::string& dir : {root, root + "/backups/codex/20260101-100000", outside}) {
    auto more = plant(dir, linkTarget);
    held.insert(held.end(), more.begin(), more.end());
  }
  fs::create_symlink(outside, root + "/backups/linked");

  removeLeftoverTemps(root);
  expectSwept(root);
  expectSwept(root + "/backups/codex/20260101-100000");
  for (const auto& p : kPlanted) {
    if (!planted(p)) continue;
    EXPECT_TRUE(fs::exists(fs::symlink_status(outside + "/" + p.name))) << p.name;
  }
  for (int fd : held) ::close(fd);
}

// Another running instance writing a temporary file holds it locked: the sweep
// of a second process leaves it alone until that writer is gone.
TEST(LeftoverTemps, KeptWhileAnotherProcessWritesIt) {
  TempHome t;
  const std::string dir = t.path("data");
  const std::string tmp = t.write("data/state.json.velto-tmp-Rt12Yu", "half");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC);
    const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
    (void)!::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, '1');

  removeLeftoverTemps(dir);
  EXPECT_TRUE(fs::exists(tmp));
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  removeLeftoverTemps(dir);
  EXPECT_FALSE(fs::exists(tmp));
}
