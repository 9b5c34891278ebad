// Detach as the API and the command line run it: on real files in a temporary
// home, after real applies, with the store's backups, record and lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/operations.hpp"
#include "clients/client_fixtures.hpp"
#include "clients/detach_fixtures.hpp"
#include "support/lock_holder.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::applyError;
using testing::ClientSetup;
using testing::clientByID;
using testing::listing;
using testing::LockHolder;
using testing::modeOf;
using testing::realisticSetups;
using testing::richParams;
using testing::slurp;
using testing::TempHome;

namespace fs = std::filesystem;

// One client of each format: JSON, TOML (with a catalogue file of its own),
// YAML, and JSON with a dotenv file.
const std::vector<std::string> kRepresentative = {"claude-code", "codex", "hermes", "qwen"};

const ClientSetup& setupOf(const std::string& id) {
  for (const auto& s : realisticSetups())
    if (s.id == id) return s;
  throw std::logic_error("no setup for " + id);
}

const std::string kKey = "sk-relay-0123456789abcdef";

Params keyed() {
  Params p = richParams();
  p.Key = kKey;
  return p;
}

// The setup's files, mode 0644, as they are before the first write.
FileMap writeOriginal(const TempHome& t, const ClientSetup& setup) {
  FileMap original;
  for (const auto& [relative, content] : setup.files) {
    const std::string path = t.write(relative, content);
    ::chmod(path.c_str(), 0644);
    original[path] = content;
  }
  return original;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " not in\n" << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The client's files now: path → content, missing ones left out.
FileMap filesOf(const std::string& id, const std::string& home) {
  FileMap files;
  for (const auto& path : clientByID(id).Paths(home))
    if (fs::exists(path)) files[path] = slurp(path);
  return files;
}

TEST(DetachClient, AfterOneApplyTheOriginalBytesAndModesComeBack) {
  for (const auto& id : kRepresentative) {
    SCOPED_TRACE(id);
    TempHome t;
    const FileMap original = writeOriginal(t, setupOf(id));
    ASSERT_EQ(applyError(id, keyed()), "");
    ASSERT_TRUE(loadState().contains(id));

    auto detached = detachClient(id);
    ASSERT_TRUE(detached) << detached.error().message;
    EXPECT_NE(detached->Backup, "");
    EXPECT_EQ(filesOf(id, t.home()), original);  // and what the write created is gone
    for (const auto& [path, text] : original) EXPECT_EQ(modeOf(path), 0644u) << path;
    EXPECT_FALSE(loadState().contains(id));
    EXPECT_FALSE(clientByID(id).Managed(t.home()));
  }
}

TEST(DetachClient, KeepsWhatTheUserEditedAfterTheWrite) {
  for (const auto& id : kRepresentative) {
    SCOPED_TRACE(id);
    TempHome t;
    const auto& setup = setupOf(id);
    writeOriginal(t, setup);
    ASSERT_EQ(applyError(id, keyed()), "");
    t.write(setup.edit.file, replaced(t.read(setup.edit.file), setup.edit.from, setup.edit.to));

    ASSERT_TRUE(detachClient(id));
    const std::string now = t.read(setup.edit.file);
    EXPECT_NE(now.find(setup.edit.to), std::string::npos) << now;
    EXPECT_EQ(now.find(kKey), std::string::npos) << now;
    EXPECT_FALSE(clientByID(id).Managed(t.home()));
  }
}

// Undo of a detach puts the relay back and its record; redo and the original
// backup pass the detach over; a second detach gives the original again.
TEST(DetachClient, IsBackedUpAndUndoBringsTheRelayBack) {
  TempHome t;
  const FileMap original = writeOriginal(t, setupOf("codex"));
  ASSERT_EQ(applyError("codex", keyed()), "");
  const FileMap relay = filesOf("codex", t.home());
  const appliedState record = loadState().at("codex");
  auto detached = detachClient("codex");
  ASSERT_TRUE(detached) << detached.error().message;
  EXPECT_EQ(latestBackup("codex")->ID, detached->Backup);
  EXPECT_TRUE(latestBackup("codex")->Detach);
  EXPECT_EQ(originalBackup("codex")->ID, record.Backup);
  EXPECT_EQ(latestWrittenBackup("codex")->ID, record.Backup);

  auto undone = restoreClient("codex", "before");
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(undone->Restored, detached->Backup);
  EXPECT_EQ(undone->SavedAs, "");
  EXPECT_EQ(filesOf("codex", t.home()), relay);
  EXPECT_EQ(loadState().at("codex").Backup, record.Backup);

  ASSERT_TRUE(detachClient("codex"));
  EXPECT_EQ(filesOf("codex", t.home()), original);
  auto redone = restoreClient("codex", "after");
  ASSERT_TRUE(redone) << redone.error().message;
  EXPECT_EQ(redone->Restored, record.Backup);
  EXPECT_EQ(filesOf("codex", t.home()), relay);

  // The detach's own after state, from the history: the files it removed go again.
  ASSERT_TRUE(restoreClient("codex", "after", detached->Backup));
  EXPECT_EQ(filesOf("codex", t.home()), original);
  EXPECT_FALSE(loadState().contains("codex"));
}

// Putting a detach's after state back removes the files it removed: one the
// user edited since is first kept in a backup of its own.
TEST(DetachClient, RestoringADetachKeepsAnEditedFileItRemoves) {
  TempHome t;
  writeOriginal(t, setupOf("codex"));
  ASSERT_EQ(applyError("codex", keyed()), "");
  auto detached = detachClient("codex");
  ASSERT_TRUE(detached) << detached.error().message;
  ASSERT_TRUE(restoreClient("codex", "before"));
  const std::string catalog = t.path(".codex/velto-model-catalog.json");
  const std::string edited = slurp(catalog) + "\n";
  t.write(".codex/velto-model-catalog.json", edited);

  auto restored = restoreClient("codex", "after", detached->Backup);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_FALSE(fs::exists(catalog));
  ASSERT_NE(restored->SavedAs, "");
  auto saved = findBackup("codex", restored->SavedAs);
  ASSERT_TRUE(saved);
  auto kept = std::find_if(saved->Files.begin(), saved->Files.end(),
                           [&](const backupFile& f) { return f.Path == catalog; });
  ASSERT_NE(kept, saved->Files.end());
  EXPECT_EQ(slurp(backupsRoot("codex") + "/" + saved->ID + "/" + kept->Name), edited);
}

// A write after a detach, undone: the detached files are back, and no record
// claims the relay for them.
TEST(DetachClient, UndoOfAWriteAfterADetachLeavesNoRecord) {
  TempHome t;
  const FileMap original = writeOriginal(t, setupOf("codex"));
  ASSERT_EQ(applyError("codex", keyed()), "");
  ASSERT_TRUE(detachClient("codex"));
  ASSERT_EQ(applyError("codex", keyed()), "");
  ASSERT_TRUE(restoreClient("codex", "before"));
  EXPECT_EQ(filesOf("codex", t.home()), original);
  EXPECT_FALSE(loadState().contains("codex"));
}

TEST(DetachClient, DryRunShowsTheDiffsMaskedAndWritesNothing) {
  TempHome t;
  writeOriginal(t, setupOf("codex"));
  ASSERT_EQ(applyError("codex", keyed()), "");
  const auto before = listing(t.home());

  auto plan = detachClient("codex", true);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(listing(t.home()), before);
  ASSERT_FALSE(plan->Files.empty());
  bool removesCatalogue = false;
  for (const auto& f : plan->Files) {
    EXPECT_EQ(f.Diff.find(kKey), std::string::npos) << f.Diff;
    EXPECT_NE(f.Diff, "") << f.Path;
    if (f.Removed) {
      removesCatalogue = f.Path.ends_with("velto-model-catalog.json");
      EXPECT_NE(f.Diff.find("\n+++ /dev/null\n"), std::string::npos) << f.Diff;
    }
  }
  EXPECT_TRUE(removesCatalogue);
}

TEST(DetachClient, RefusesWhatItCannotOrNeedNotDo) {
  TempHome t;
  writeOriginal(t, setupOf("claude-code"));
  auto unknown = detachClient("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::BadRequest);
  for (bool dryRun : {true, false}) {
    auto unmanaged = detachClient("claude-code", dryRun);
    ASSERT_FALSE(unmanaged);
    EXPECT_EQ(unmanaged.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(unmanaged.error().message, "「Claude Code」里没有本工具写入的中转站配置，不用移除");
  }
  EXPECT_TRUE(listBackups("claude-code").empty());

  ASSERT_EQ(applyError("claude-code", keyed()), "");
  const std::string settings = t.path(".claude/settings.json");
  const std::string relay = slurp(settings);
  ::chmod(settings.c_str(), 0400);
  const size_t backups = listBackups("claude-code").size();
  auto readOnly = detachClient("claude-code");
  ASSERT_FALSE(readOnly);
  EXPECT_NE(readOnly.error().message.find("只读"), std::string::npos) << readOnly.error().message;
  EXPECT_EQ(slurp(settings), relay);
  EXPECT_EQ(listBackups("claude-code").size(), backups);
  EXPECT_TRUE(loadState().contains("claude-code"));
}

// The relay taken out by hand: only the record is left to drop.
TEST(DetachClient, ARecordWithoutTheRelayInTheFilesIsDropped) {
  TempHome t;
  const FileMap original = writeOriginal(t, setupOf("claude-code"));
  ASSERT_EQ(applyError("claude-code", keyed()), "");
  for (const auto& [path, text] : original) t.write(fs::relative(path, t.home()).string(), text);
  const size_t backups = listBackups("claude-code").size();

  auto preview = detachClient("claude-code", true);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_TRUE(preview->Files.empty());
  auto detached = detachClient("claude-code");
  ASSERT_TRUE(detached) << detached.error().message;
  EXPECT_EQ(detached->Backup, "");
  EXPECT_FALSE(loadState().contains("claude-code"));
  EXPECT_EQ(listBackups("claude-code").size(), backups);
}

// Another process holds the write lock: the detach waits for it and leaves
// the files alone meanwhile.
TEST(DetachClient, WaitsForAWriterInAnotherProcess) {
  TempHome t;
  const FileMap original = writeOriginal(t, setupOf("hermes"));
  ASSERT_EQ(applyError("hermes", keyed()), "");
  const FileMap relay = filesOf("hermes", t.home());
  LockHolder holder;
  ASSERT_TRUE(holder.held());
  FileMap whileHeld;
  std::jthread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    whileHeld = filesOf("hermes", t.home());
    holder.kill();
  });
  auto detached = detachClient("hermes");
  release.join();
  ASSERT_TRUE(detached) << detached.error().message;
  EXPECT_EQ(whileHeld, relay);
  EXPECT_EQ(filesOf("hermes", t.home()), original);
}

TEST(ManagedClients, AreThoseWithARecordOrTheRelayInTheirFiles) {
  TempHome t;
  writeOriginal(t, setupOf("codex"));
  ASSERT_EQ(applyError("codex", keyed()), "");
  ASSERT_EQ(applyError("qwen", keyed()), "");
  appliedState stray;
  stray.Backup = "20260101-000000";
  auto states = loadState();
  states["pi"] = stray;
  states.erase("qwen");  // the relay still in its files
  ASSERT_TRUE(saveState(states));
  EXPECT_EQ(managedClients(), (std::vector<std::string>{"codex", "pi", "qwen"}));
}

}  // namespace
}  // namespace velto
