// Restores: modes, edits kept before they are replaced, the record, retention.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "formats/json.hpp"
#include "store/store.hpp"
#include "store/file_client.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::fileClient;
using velto::testing::modeOf;
using velto::testing::params;
using velto::testing::ScopedEnv;
using velto::testing::slurp;
using velto::testing::TempHome;

namespace {

// A write of the client's files with this content (the key among it).
std::string writeAll(const std::vector<std::string>& paths, const std::string& content, const std::string& model = "m1") {
  FileMap files;
  for (const auto& p : paths) files[p] = content + " sk-test";
  Params p = params();
  p.Model = model;
  auto id = applyClient(fileClient(paths, files), p);
  EXPECT_TRUE(id) << id.error().message;
  return id ? *id : "";
}

std::string metaPath(const std::string& id) { return backupsRoot("claude-code") + "/" + id + "/meta.json"; }

}  // namespace

TEST(RestoreModes, EachFileGetsItsModeBackBeforeAndAfter) {
  TempHome t;
  std::vector<std::string> paths;
  const std::vector<unsigned> modes = {0644, 0640, 0600};
  for (size_t i = 0; i < modes.size(); ++i) {
    paths.push_back(t.write("f" + std::to_string(i) + ".json", "OLD"));
    chmod(paths.back().c_str(), modes[i]);
  }
  const std::string created = t.path("new.json");
  paths.push_back(created);
  const std::string id = writeAll(paths, "NEW");
  for (const auto& p : paths) EXPECT_EQ(modeOf(p), 0600u) << p;  // they hold the key

  ASSERT_TRUE(restoreBackup("claude-code", id, false));
  for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modeOf(paths[i]), modes[i]) << paths[i];
  EXPECT_FALSE(std::filesystem::exists(created));

  ASSERT_TRUE(restoreBackup("claude-code", id, true));
  for (const auto& p : paths) EXPECT_EQ(modeOf(p), 0600u) << p;
  EXPECT_EQ(slurp(paths[0]), "NEW sk-test");
}

TEST(RestoreModes, BackupWithoutModesKeepsTheFilesModes) {
  TempHome t;
  const std::string file = t.write("settings.json", "OLD");
  chmod(file.c_str(), 0644);
  const std::string id = writeAll({file}, "NEW");
  std::string meta = slurp(metaPath(id));
  const auto withoutModes = std::regex_replace(meta, std::regex(",\\s*\"(mode|afterMode)\": \\d+"), "");
  ASSERT_NE(withoutModes, meta);
  std::ofstream(metaPath(id), std::ios::trunc) << withoutModes;
  ASSERT_TRUE(restoreBackup("claude-code", id, false));
  EXPECT_EQ(slurp(file), "OLD");
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(RestoreEdits, AnEditedFileIsSavedBeforeItIsReplaced) {
  TempHome t;
  const std::string file = t.write("settings.json", "OLD");
  const std::string other = t.write("other.json", "O");
  const std::string id = writeAll({file, other}, "NEW");

  auto plain = restoreBackup("claude-code", id, false);  // nothing edited: nothing saved
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->savedAs, "");
  ASSERT_TRUE(restoreBackup("claude-code", id, true));

  t.write("settings.json", "NEW sk-test plus my edit");
  auto undone = restoreBackup("claude-code", id, false);
  ASSERT_TRUE(undone) << undone.error().message;
  ASSERT_NE(undone->savedAs, "");
  EXPECT_EQ(slurp(file), "OLD");
  const auto saved = latestBackup("claude-code");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ID, undone->savedAs);
  EXPECT_FALSE(saved->HasAfter());
  EXPECT_EQ(slurp(backupsRoot("claude-code") + "/" + saved->ID + "/file0.json"), "NEW sk-test plus my edit");

  // Undo now brings the edit back; the file the tool left is not saved again.
  auto back = restoreBackup("claude-code", saved->ID, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->savedAs, "");
  EXPECT_EQ(slurp(file), "NEW sk-test plus my edit");
}

// A file the user made read-only is neither replaced nor removed by undo or
// redo; nothing changes, not even a backup of the current files.
TEST(RestoreReadOnly, RefusedBeforeAnythingChanges) {
  TempHome t;
  const std::string kept = t.write("settings.json", "OLD");
  const std::string created = t.path("new.json");  // undo would remove it
  const std::string id = writeAll({kept, created}, "NEW");
  t.write("new.json", "NEW sk-test edited");  // an edit that a restore would first back up
  const auto stateBefore = slurp(statePath());
  for (const std::string& locked : {kept, created}) {
    for (bool after : {false, true}) {
      SCOPED_TRACE(locked + (after ? " redo" : " undo"));
      ::chmod(locked.c_str(), 0444);
      auto r = restoreBackup("claude-code", id, after);
      ::chmod(locked.c_str(), 0600);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, locked + " 是只读文件，没有写入（取消只读后再试）");
      EXPECT_EQ(slurp(kept), "NEW sk-test");
      EXPECT_EQ(slurp(created), "NEW sk-test edited");
      EXPECT_EQ(listBackups("claude-code").size(), 1u);
      EXPECT_EQ(slurp(statePath()), stateBefore);
    }
  }
  // A redo leaves a file without an after-snapshot alone, so its mode does not matter.
  const std::string other = t.write("other.json", "O");
  auto partial = applyClient(fileClient({kept, other}, {{kept, "TWO sk-test"}}), params());
  ASSERT_TRUE(partial) << partial.error().message;
  ::chmod(other.c_str(), 0444);
  ASSERT_TRUE(restoreBackup("claude-code", *partial, true));
  EXPECT_EQ(slurp(kept), "TWO sk-test");
  EXPECT_FALSE(restoreBackup("claude-code", *partial, false));
  // A redo that takes a file away (the write removed it) is refused for it too.
  Json meta = Json::parse(slurp(metaPath(*partial)));
  meta["files"][1]["removed"] = true;
  std::ofstream(metaPath(*partial), std::ios::trunc) << meta.dump();
  auto removing = restoreBackup("claude-code", *partial, true);
  ASSERT_FALSE(removing);
  EXPECT_EQ(removing.error().message, other + " 是只读文件，没有写入（取消只读后再试）");
  EXPECT_EQ(slurp(other), "O");
}

TEST(RestoreRecord, FollowsWhatIsOnDisk) {
  TempHome t;
  const std::string file = t.write("settings.json", "OLD");
  const std::string first = writeAll({file}, "ONE", "m1");
  const std::string second = writeAll({file}, "TWO", "m2");
  const appliedState written = loadState().at("claude-code");

  ASSERT_TRUE(restoreBackup("claude-code", second, false));  // undo: the first write is on disk again
  auto record = loadState().at("claude-code");
  EXPECT_EQ(record.Backup, first);
  EXPECT_EQ(record.Model, "m1");
  EXPECT_EQ(record.Base, "https://relay.example");

  ASSERT_TRUE(restoreBackup("claude-code", second, true));  // redo gives the record back
  EXPECT_EQ(loadState().at("claude-code").Backup, written.Backup);
  EXPECT_EQ(loadState().at("claude-code").Model, "m2");

  ASSERT_TRUE(restoreBackup("claude-code", first, false));  // the original: no write on disk
  EXPECT_FALSE(loadState().contains("claude-code"));
  EXPECT_EQ(slurp(file), "OLD");
}

TEST(RestoreRecord, UndoOverFilesTheToolDidNotLeaveDropsTheRecord) {
  TempHome t;
  const std::string file = t.write("settings.json", "OLD");
  writeAll({file}, "ONE");
  t.write("settings.json", "EDITED");
  const std::string second = writeAll({file}, "TWO");
  ASSERT_TRUE(restoreBackup("claude-code", second, false));
  EXPECT_EQ(slurp(file), "EDITED");
  EXPECT_FALSE(loadState().contains("claude-code"));
}

TEST(Retention, KeepsTheOriginalAndTheNewest) {
  TempHome t;
  const std::string file = t.write("settings.json", "OLD");
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(writeAll({file}, "W" + std::to_string(i)));
  auto kept = listBackups("claude-code");
  ASSERT_EQ(kept.size(), 21u);
  EXPECT_EQ(kept.front().ID, ids.back());
  EXPECT_EQ(kept[19].ID, ids[5]);
  EXPECT_EQ(kept.back().ID, ids.front());
  EXPECT_FALSE(std::filesystem::exists(backupsRoot("claude-code") + "/" + ids[1]));
  ASSERT_TRUE(originalBackup("claude-code"));
  EXPECT_EQ(originalBackup("claude-code")->ID, ids.front());
}

TEST(Retention, KeepsWhatUndoAndRedoUse) {
  TempHome t;
  ScopedEnv keep("VELTO_ONBOARD_KEEP_BACKUPS", "1");
  const std::string file = t.write("settings.json", "OLD");
  const std::string first = writeAll({file}, "ONE");
  writeAll({file}, "TWO");
  const std::string third = writeAll({file}, "THREE");
  std::vector<std::string> ids;
  for (const auto& m : listBackups("claude-code")) ids.push_back(m.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{third, first}));

  // A failed write's backup is the newest; redo's stays.
  const std::string blocker = t.write("blocker", "x");
  FileMap files{{blocker + "/f.json", "x"}};
  ASSERT_FALSE(applyClient(fileClient({blocker + "/f.json"}, files), params()));
  t.write("settings.json", "EDITED");
  auto lock = lockWrites();
  ASSERT_TRUE(lock);
  ASSERT_TRUE(restoreBackup("claude-code", third, false));  // saves the edit: one more backup
  pruneBackups("claude-code", *lock);
  ids.clear();
  for (const auto& m : listBackups("claude-code")) ids.push_back(m.ID);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1], third);
  EXPECT_EQ(ids[2], first);
}

TEST(Retention, HowManyAreKept) {
  const std::vector<std::pair<std::optional<std::string>, size_t>> cases = {
      {std::nullopt, 20}, {"7", 7}, {"1", 1}, {"0", 20}, {"-3", 20}, {"abc", 20}, {"5x", 20}, {"", 20}, {" 4", 20}};
  for (const auto& [value, kept] : cases) {
    ScopedEnv env("VELTO_ONBOARD_KEEP_BACKUPS", value);
    EXPECT_EQ(backupsKept(), kept) << value.value_or("(unset)");
  }
}
