// The write lock covers the backup and the writes, not Build: a write that
// changes the files meanwhile makes the apply build again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "store/store.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::slurp;
using velto::testing::TempHome;

namespace {

Params params() { return Params{"https://relay.example", "sk-test", "m1", {"m1"}, {}, {}}; }

// A client of one file whose Build appends a relay line to what it reads and
// tells the test each time it has built.
struct AppendingClient {
  explicit AppendingClient(std::string path) : file(std::move(path)) {}

  std::string file;
  std::atomic<int> builds = 0;
  std::promise<void> firstBuild;

  Client client(const std::string& id = "claude-code") {
    return {id, "Test", "CLI", [this](const std::string&) { return std::vector<std::string>{file}; },
            [](const std::string&) { return std::vector<std::string>{}; },
            [](const std::string&) { return false; },
            [this](const std::string&, const Params&) -> Result<FileMap> {
              std::string text = slurp(file);
              if (++builds == 1) firstBuild.set_value();
              return FileMap{{file, text + "relay=1\n"}};
            }};
  }
};

}  // namespace

TEST(Apply, BuildsOutsideTheLockAndAgainWhenAWriteCameBetween) {
  TempHome t;
  AppendingClient c{t.write("c/settings.txt", "user=1\n")};
  Result<appliedState> applied = fail("not run");
  auto lock = lockWrites();
  std::thread apply([&] { applied = writeClient(c.client(), params()); });
  // Build runs while the lock is held elsewhere; only the writes wait for it.
  const bool built = c.firstBuild.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Another write of the same file lands after Build has read it.
  if (built) {
    EXPECT_TRUE(writeClientFile(c.file, "user=1\nuser=2\n"));
  }
  lock.unlock();
  apply.join();
  ASSERT_TRUE(built) << "Build waited for the write lock";

  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(c.builds, 2);
  EXPECT_EQ(slurp(c.file), "user=1\nuser=2\nrelay=1\n");
  const std::string backup = backupsRoot("claude-code") + "/" + applied->Backup;
  EXPECT_EQ(slurp(backup + "/file0.txt"), "user=1\nuser=2\n");
  EXPECT_EQ(slurp(backup + "/file0.after.txt"), "user=1\nuser=2\nrelay=1\n");

  // Nothing in between: one Build.
  AppendingClient quiet{t.write("d/settings.txt", "user=1\n")};
  ASSERT_TRUE(writeClient(quiet.client(), params()));
  EXPECT_EQ(quiet.builds, 1);
}

// The Builds of a request run ahead on other threads; the writes keep the
// request's order, and one whose files an earlier write changed builds again.
TEST(Apply, ClientsOfARequestWriteInOrderWhileTheirBuildsRunAhead) {
  TempHome t;
  AppendingClient first{t.write("c/settings.txt", "user=1\n")};
  AppendingClient other{t.write("d/settings.txt", "user=1\n")};
  const Client a = first.client(), b = other.client("codex");
  const Params m1 = params();
  Params m2 = params();
  m2.Model = "m2";
  auto outcomes = writeClients({{&a, &m1}, {&b, &m1}, {&a, &m2}});

  ASSERT_EQ(outcomes.size(), 3u);
  for (const auto& o : outcomes) ASSERT_TRUE(o.applied) << o.applied.error().message;
  EXPECT_EQ(outcomes[2].applied->Model, "m2");
  EXPECT_EQ(slurp(first.file), "user=1\nrelay=1\nrelay=1\n");
  EXPECT_EQ(slurp(other.file), "user=1\nrelay=1\n");
  const std::string backups = backupsRoot("claude-code") + "/";
  EXPECT_EQ(slurp(backups + outcomes[2].applied->Backup + "/file0.txt"), "user=1\nrelay=1\n");
}

TEST(Apply, RecordsOfOneRequestAreSavedTogether) {
  TempHome t;
  ASSERT_TRUE(saveState({{"codex", appliedState{"t0", "https://old", "m0", "b0"}}}));
  AppliedStates written = {{"kimi", appliedState{"t1", "https://r", "m1", "b1"}},
                           {"grok", appliedState{"t2", "https://r", "m2", "b2"}}};
  ASSERT_TRUE(recordApplied(written));
  AppliedStates states = loadState();
  EXPECT_EQ(states.size(), 3u);
  EXPECT_EQ(states["codex"].Backup, "b0");
  EXPECT_EQ(states["grok"].Model, "m2");
}

// Clients given no Params of their own get one made when their turn comes,
// and no more than the write in progress and the one built ahead hold one at
// a time: each holds the whole catalogue.
TEST(Apply, ParamsAreMadeForTheWritesUnderWayOnly) {
  TempHome t;
  std::vector<std::unique_ptr<AppendingClient>> files;
  std::vector<Client> clients;
  for (int i = 0; i < 6; ++i) {
    files.push_back(std::make_unique<AppendingClient>(t.write("c" + std::to_string(i) + "/settings.txt", "user=1\n")));
    clients.push_back(files.back()->client(i % 2 ? "codex" : "claude-code"));
  }
  std::mutex mutex;
  int live = 0, most = 0, made = 0;
  auto makeParams = [&](const std::string& model) {
    return [&, model] {
      std::lock_guard guard(mutex);
      ++made;
      most = std::max(most, ++live);
      Params p = params();
      p.Model = model;
      return std::shared_ptr<const Params>(new Params(std::move(p)), [&](const Params* gone) {
        std::lock_guard inner(mutex);
        --live;
        delete gone;
      });
    };
  };
  std::vector<WriteJob> jobs;
  for (size_t i = 0; i < clients.size(); ++i) jobs.push_back({&clients[i], nullptr, makeParams(i < 3 ? "m1" : "m2")});
  auto outcomes = writeClients(jobs);

  ASSERT_EQ(outcomes.size(), jobs.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    ASSERT_TRUE(outcomes[i].applied) << outcomes[i].applied.error().message;
    EXPECT_EQ(outcomes[i].applied->Model, i < 3 ? "m1" : "m2");
  }
  EXPECT_EQ(made, 6);
  EXPECT_LE(most, 2);
  EXPECT_EQ(live, 0);
}
