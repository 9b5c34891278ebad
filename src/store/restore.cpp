// Restores: a backup's files put back, what they replace kept first, and the
// applied record made to match what is on disk afterwards.
#include <algorithm>

#include "platform/files.hpp"
#include "store/backup_files.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

// Whether a restore leaves this file of the backup as it is: going to the
// after state, a file the write neither produced nor removed.
bool leftAlone(const backupFile& f, bool after) { return after && f.After.empty() && !f.Removed; }

// A restore replaces or removes these files: each one the user made
// read-only is refused before anything changes, as a write refuses it.
Status refuseReadOnlyTargets(const backupMeta& meta, bool after) {
  for (const auto& f : meta.Files) {
    if (leftAlone(f, after)) continue;
    if (auto st = refuseReadOnly(f.Path); !st) return st;
  }
  return {};
}

struct LoadedBackup {
  std::string dir;
  backupMeta meta;
};

// A file's content now; nothing when there is no file.
Result<std::optional<std::string>> currentContent(const std::string& path) {
  auto bytes = readFile(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (pathMissing(path)) return std::optional<std::string>();
  return std::unexpected(bytes.error());
}

// Whether one of the backups holds this content of path, before or after its write.
bool heldBy(const std::vector<LoadedBackup>& backups, const std::string& path, const std::optional<std::string>& content) {
  for (const auto& b : backups)
    for (const auto& f : b.meta.Files)
      if (f.Path == path && (entryContent(b.dir, f, false) == content || entryContent(b.dir, f, true) == content))
        return true;
  return false;
}

// The backups a restore relies on to hold what it replaces: the one restored,
// the newest and the original, which retention always keeps.
std::vector<LoadedBackup> backupsHoldingStates(const std::string& clientID, const backupMeta& restored) {
  std::vector<LoadedBackup> held{{backupDir(clientID, restored.ID), restored}};
  for (const auto& other : {latestBackup(clientID), originalBackup(clientID)})
    if (other && other->ID != restored.ID) held.push_back({backupDir(clientID, other->ID), *other});
  return held;
}

// Whether a file the restore replaces holds content that no backup has: the
// user edited it since.
bool replacesEdits(const std::string& clientID, const backupMeta& meta, bool after) {
  const auto held = backupsHoldingStates(clientID, meta);
  for (const auto& f : meta.Files) {
    if (leftAlone(f, after)) continue;
    auto now = currentContent(f.Path);
    if (!now || !heldBy(held, f.Path, *now)) return true;
  }
  return false;
}

Result<std::string> keepCurrentFiles(const std::string& clientID, const backupMeta& meta) {
  std::vector<std::string> paths;
  for (const auto& f : meta.Files) paths.push_back(f.Path);
  auto saved = createBackup(clientID, paths, "", "");
  if (!saved) return wrapError("当前文件有改动，没能先备份，这次没有恢复", saved.error());
  return saved;
}

// Whether the files before meta's write are those that written left.
bool leftBy(const std::string& clientID, const backupMeta& written, const backupMeta& meta) {
  const std::string writtenDir = backupDir(clientID, written.ID), dir = backupDir(clientID, meta.ID);
  for (const auto& w : written.Files) {
    if (w.After.empty() && !w.Removed) continue;
    auto f = std::find_if(meta.Files.begin(), meta.Files.end(), [&](const backupFile& e) { return e.Path == w.Path; });
    if (w.Removed) {
      if (f != meta.Files.end() && f->Existed) return false;
      continue;
    }
    if (f == meta.Files.end() || !f->Existed || entryContent(dir, *f, false) != entryContent(writtenDir, w, true))
      return false;
  }
  return true;
}

// The write whose files are on disk once meta's files are back: meta's own
// after a redo; after an undo the tool's earlier write, when its files are
// what meta's write found.
std::optional<backupMeta> writeOnDisk(const std::string& clientID, const backupMeta& meta, bool after) {
  if (after) return meta;
  for (const auto& b : listBackups(clientID)) {
    if (b.CreatedAt >= meta.CreatedAt || !b.HasAfter()) continue;
    if (leftBy(clientID, b, meta)) return b;
    return std::nullopt;
  }
  return std::nullopt;
}

void recordWriteOnDisk(AppliedStates& states, const std::string& clientID, const std::optional<backupMeta>& write) {
  auto it = states.find(clientID);
  if (!write || write->Detach) {  // after a detach nothing of the relay is left
    if (it != states.end()) states.erase(it);
    return;
  }
  if (it != states.end() && it->second.Backup == write->ID) return;  // the write's own record, exact time
  appliedState s;
  s.AppliedAt = write->CreatedAt;
  s.Base = write->Base;
  s.Model = write->Model;
  s.Backup = write->ID;
  states[clientID] = s;
}

}  // namespace

std::optional<backupMeta> originalBackup(const std::string& clientID) {
  auto all = listBackups(clientID);
  std::erase_if(all, [](const backupMeta& m) { return m.Detach; });
  auto first = std::min_element(all.begin(), all.end(), [](const backupMeta& a, const backupMeta& b) { return a.ID < b.ID; });
  if (first == all.end()) return std::nullopt;
  return *first;
}

std::optional<backupMeta> findBackup(const std::string& clientID, const std::string& backupID) {
  for (auto& m : listBackups(clientID))
    if (m.ID == backupID) return std::move(m);
  return std::nullopt;
}

Result<Restored> restoreBackup(const std::string& clientID, const std::string& backupID, bool after) {
  auto meta = readBackupMeta(clientID, backupID);
  if (!meta) return std::unexpected(meta.error());
  if (after && !meta->HasAfter()) return fail("这份备份里没有写入后的快照（工具没写过这个客户端）");
  if (auto st = refuseReadOnlyTargets(*meta, after); !st) return std::unexpected(st.error());
  Restored restored;
  if (replacesEdits(clientID, *meta, after)) {
    auto saved = keepCurrentFiles(clientID, *meta);
    if (!saved) return std::unexpected(saved.error());
    restored.savedAs = *saved;
  }
  const std::string dir = backupDir(clientID, backupID);
  for (const auto& f : meta->Files)
    if (auto st = restoreEntry(dir, f, after); !st) return std::unexpected(st.error());
  auto states = loadState();
  recordWriteOnDisk(states, clientID, writeOnDisk(clientID, *meta, after));
  // The files are back whatever becomes of the record.
  if (auto st = saveState(states); !st) restored.warning = "文件已恢复，但写入记录没能保存：" + st.error().message;
  return restored;
}

}  // namespace velto
