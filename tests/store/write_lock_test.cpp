// The write lock covers the backup, the writes and the record, not Build: a
// write that changes the files meanwhile makes the apply build again. It
// holds across processes, and a holder that dies lets go at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "store/store.hpp"
#include "support/lock_holder.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::LockHolder;
using velto::testing::slurp;
using velto::testing::TempHome;
namespace fs = std::filesystem;

namespace {

Params params() { return Params{"https://relay.example", "sk-test", "m1", {"m1"}, {}, {}}; }

// A client whose Build appends a relay line to each file it reads and tells
// the test each time it has built. While meddles is above zero, each Build
// then rewrites meddled, as a client program that rewrites its own file while
// running would, and counts meddles down.
struct AppendingClient {
  explicit AppendingClient(std::vector<std::string> paths) : files(std::move(paths)) {}
  explicit AppendingClient(std::string path) : files{std::move(path)} {}

  std::vector<std::string> files;
  std::atomic<int> builds = 0;
  std::promise<void> firstBuild;
  std::string meddled;
  int meddles = 0;

  Client client(const std::string& id = "claude-code") {
    return {id, "Test", "CLI", [this](const std::string&) { return files; },
            [](const std::string&) { return std::vector<std::string>{}; },
            [](const std::string&) { return false; },
            [this](const std::string&, const Params&) -> Result<FileMap> {
              FileMap out;
              for (const auto& f : files) out[f] = slurp(f) + "relay=1\n";
              if (++builds == 1) firstBuild.set_value();
              if (meddles > 0 && meddles--) std::ofstream(meddled, std::ios::app) << "client=" << meddles << "\n";
              return out;
            }};
  }
};

}  // namespace

TEST(Apply, BuildsOutsideTheLockAndAgainWhenAWriteCameBetween) {
  TempHome t;
  AppendingClient c{t.write("c/settings.txt", "user=1\n")};
  Result<std::string> applied = fail("not run");
  std::optional<Result<WriteLock>> lock = lockWrites();
  ASSERT_TRUE(*lock);
  std::thread apply([&] { applied = applyClient(c.client(), params()); });
  // Build runs while the lock is held elsewhere; only the writes wait for it.
  const bool built = c.firstBuild.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Another write of the same file lands after Build has read it.
  if (built) {
    EXPECT_TRUE(writeClientFile(c.files[0], "user=1\nuser=2\n"));
  }
  lock.reset();
  apply.join();
  ASSERT_TRUE(built) << "Build waited for the write lock";

  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(c.builds, 2);
  EXPECT_EQ(slurp(c.files[0]), "user=1\nuser=2\nrelay=1\n");
  const std::string backup = backupsRoot("claude-code") + "/" + *applied;
  EXPECT_EQ(slurp(backup + "/file0.txt"), "user=1\nuser=2\n");
  EXPECT_EQ(slurp(backup + "/file0.after.txt"), "user=1\nuser=2\nrelay=1\n");

  // Nothing in between: one Build.
  AppendingClient quiet{t.write("d/settings.txt", "user=1\n")};
  ASSERT_TRUE(applyClient(quiet.client(), params()));
  EXPECT_EQ(quiet.builds, 1);
}

// The Builds of a request run ahead on other threads; the writes keep the
// request's order, and one whose files an earlier write changed builds again.
// The records join those already saved, each naming its client's backup.
TEST(Apply, ClientsOfARequestWriteInOrderWhileTheirBuildsRunAhead) {
  TempHome t;
  ASSERT_TRUE(saveState({{"codex", appliedState{"t0", "https://old", "m0", "b0"}}}));
  AppendingClient first{t.write("c/settings.txt", "user=1\n")};
  AppendingClient other{t.write("d/settings.txt", "user=1\n")};
  const Client a = first.client(), b = other.client("kimi");
  const Params m1 = params();
  Params m2 = params();
  m2.Model = "m2";
  auto outcomes = writeClients({{&a, &m1}, {&b, &m1}, {&a, &m2}});

  ASSERT_EQ(outcomes.size(), 3u);
  for (const auto& o : outcomes) ASSERT_TRUE(o.applied) << o.applied.error().message;
  for (const auto& o : outcomes) EXPECT_EQ(o.warning, "");
  EXPECT_EQ(outcomes[2].applied->Model, "m2");
  EXPECT_EQ(slurp(first.files[0]), "user=1\nrelay=1\nrelay=1\n");
  EXPECT_EQ(slurp(other.files[0]), "user=1\nrelay=1\n");
  const std::string backups = backupsRoot("claude-code") + "/";
  EXPECT_EQ(slurp(backups + outcomes[2].applied->Backup + "/file0.txt"), "user=1\nrelay=1\n");

  AppliedStates states = loadState();
  EXPECT_EQ(states.size(), 3u);
  EXPECT_EQ(states["codex"].Backup, "b0");
  EXPECT_EQ(states["claude-code"].Backup, outcomes[2].applied->Backup);
  EXPECT_EQ(states["claude-code"].Model, "m2");
  EXPECT_EQ(states["kimi"].Backup, outcomes[1].applied->Backup);
}

// A client program that rewrites its file after Build read it: the write
// builds once more on the new content, and gives way when it changes again,
// putting back the client's other files.
TEST(Apply, AFileChangedAfterBuildReadItIsNeverOverwrittenBlindly) {
  struct Case {
    const char* name;
    int meddles;     // Builds that rewrite the file after reading it
    bool written;
    int builds;
  };
  // The first Build runs before the lock; a change then only means building
  // again under it. Changes after that are met right before the rename.
  const std::vector<Case> cases = {
      {"quiet", 0, true, 1},
      {"before the lock", 1, true, 2},
      {"once under the lock", 2, true, 3},
      {"again", 3, false, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempHome t;
    AppendingClient c{{t.write("c/a.txt", "a=1\n"), t.write("c/b.txt", "b=1\n")}};
    c.meddled = c.files[1];
    c.meddles = k.meddles;
    const Client client = c.client();
    const Params p = params();
    auto outcomes = writeClients({{&client, &p}});
    const auto& applied = outcomes.front().applied;
    EXPECT_EQ(c.builds, k.builds);
    EXPECT_EQ(bool(applied), k.written);
    if (k.written) {
      ASSERT_TRUE(applied) << applied.error().message;
      EXPECT_EQ(slurp(c.files[0]), "a=1\nrelay=1\n");
      // Built on every change the client made.
      std::string b = "b=1\n";
      for (int n = k.meddles; n > 0;) b += "client=" + std::to_string(--n) + "\n";
      EXPECT_EQ(slurp(c.files[1]), b + "relay=1\n");
      EXPECT_EQ(loadState()["claude-code"].Backup, applied->Backup);
      EXPECT_EQ(latestBackup("claude-code")->ID, applied->Backup);
    } else {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().message, c.files[1] + " 在写入期间被其他程序改动，这次没有写入");
      EXPECT_EQ(slurp(c.files[0]), "a=1\n");  // put back
      EXPECT_EQ(slurp(c.files[1]), "b=1\nclient=2\nclient=1\nclient=0\n");
      EXPECT_TRUE(loadState().empty());
      EXPECT_FALSE(latestWrittenBackup("claude-code"));
    }
  }
}

// A failed save of the record does not make the write a failure: the files,
// the backup and its after-snapshots stand, and the outcome carries a warning.
// The same for a restore.
TEST(Apply, AFailedRecordIsAWarningBesideTheDoneWrite) {
  TempHome t;
  AppendingClient c{t.write("c/settings.txt", "user=1\n")};
  fs::create_directories(statePath());  // a directory where the state file goes
  const Client client = c.client();
  const Params p = params();
  auto outcomes = writeClients({{&client, &p}});
  const auto& o = outcomes.front();
  ASSERT_TRUE(o.applied) << o.applied.error().message;
  EXPECT_TRUE(o.warning.starts_with("文件已写入，但写入记录没能保存：")) << o.warning;
  EXPECT_EQ(slurp(c.files[0]), "user=1\nrelay=1\n");
  EXPECT_EQ(latestWrittenBackup("claude-code")->ID, o.applied->Backup);

  auto undone = restoreBackup("claude-code", o.applied->Backup, false);
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_TRUE(undone->warning.starts_with("文件已恢复，但写入记录没能保存：")) << undone->warning;
  EXPECT_EQ(slurp(c.files[0]), "user=1\n");
}

// Another process holds the lock: a writer waits for it, and gives up with
// the message after its wait. When the holder is killed the lock is free at
// once, and what the killed write left in the data directory is swept.
TEST(WriteLock, HeldByAnotherProcessUntilItDies) {
  TempHome t;
  const std::string planted = t.write("Library/Application Support/velto-onboard/backups/x.velto-tmp-Zz00Zz", "old");
  {
    auto first = lockWrites(std::chrono::milliseconds(0));
    ASSERT_TRUE(first) << first.error().message;
  }
  EXPECT_FALSE(fs::exists(planted)) << "the first hold of a process sweeps";

  LockHolder holder;
  ASSERT_TRUE(holder.held());
  const std::string leftover = LockHolder::leftover();
  auto busy = lockWrites(std::chrono::milliseconds(300));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "另一个 velto-onboard 正在写入，请稍后再试");
  EXPECT_TRUE(fs::exists(leftover));
  AppendingClient c{t.write("c/settings.txt", "user=1\n")};
  const Client client = c.client();
  const Params p = params();

  holder.kill();
  {
    auto next = lockWrites(std::chrono::milliseconds(0));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_FALSE(fs::exists(leftover));
  }
  auto outcomes = writeClients({{&client, &p}});
  ASSERT_TRUE(outcomes.front().applied) << outcomes.front().applied.error().message;
}
