// Scan, restore and the backup list.
#include "app/operations.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "clients/managed_cache.hpp"
#include "clients/overrides.hpp"
#include "clients/verdict.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

// What on this machine makes an installed client skip what we write: the
// variables that override it, then its own settings that do.
void addOverrides(scanRow& row, const Client& c, const std::string& home) {
  clientFindings found = findingsOf(c, home);
  row.Overrides = std::move(found.Overrides);
  row.Warnings = std::move(found.Remarks.Warnings);
  row.Notes = std::move(found.Remarks.Notes);
}

scanRow scanRowOf(const Client& c, const std::string& home, const AppliedStates& states) {
  scanRow row;
  row.ID = c.ID;
  row.Name = c.Name;
  row.Kind = c.Kind;
  row.Evidence = c.Detect(home);
  row.Paths = c.Paths(home);
  row.Installed = !row.Evidence.empty();
  row.Managed = row.Installed && managedCached(c, home, row.Paths);
  auto latest = latestBackup(c.ID);
  auto written = latestWrittenBackup(c.ID);
  if (latest) row.BackupAt = latest->CreatedAt;
  if (written) row.WrittenAt = written->CreatedAt;
  if (auto it = states.find(c.ID); it != states.end()) row.Applied = it->second;
  if (row.Installed) addOverrides(row, c, home);
  return row;
}

}  // namespace

bool isClientID(const std::string& id) { return findClient(allClients(), id) != nullptr; }

std::vector<scanRow> scanClients() {
  const auto states = loadState();
  const std::string home = homeDir();
  std::vector<scanRow> rows;
  for (const auto& c : allClients()) rows.push_back(scanRowOf(c, home, states));
  return rows;
}

namespace {

// The backup that the restore puts back, or why there is none.
AppResult<backupMeta> backupToRestore(const std::string& id, const std::string& mode, const std::string& backupID) {
  std::optional<backupMeta> backup;
  const bool known = isClientID(id);
  if (mode == "original") {
    if (known) backup = originalBackup(id);
    if (!backup) return appError(ErrorKind::NotFound, "没有最初的备份");
    return *backup;
  }
  const bool after = mode != "before";
  if (!backupID.empty()) {
    if (known) backup = findBackup(id, backupID);
    if (!backup) return appError(ErrorKind::NotFound, "找不到备份 " + backupID);
    if (after && !backup->HasAfter()) return appError(ErrorKind::NotFound, "这份备份里没有写入后的快照（工具没写过这个客户端）");
    return *backup;
  }
  if (known) backup = after ? latestWrittenBackup(id) : latestBackup(id);
  if (!backup) return appError(ErrorKind::NotFound, after ? "该客户端还没有写入记录" : "该客户端没有备份");
  return *backup;
}

}  // namespace

AppResult<restoreResult> restoreClient(const std::string& id, const std::string& mode, const std::string& backupID) {
  auto lock = lockWrites();
  if (!lock) return appError(ErrorKind::LocalFailure, lock.error().message);
  auto backup = backupToRestore(id, mode, backupID);
  if (!backup) return std::unexpected(backup.error());
  const bool after = mode != "before" && mode != "original";
  auto restored = restoreBackup(id, backup->ID, after);
  if (!restored) return appError(ErrorKind::LocalFailure, restored.error().message);
  if (!restored->savedAs.empty()) pruneBackups(id, *lock);
  return restoreResult{mode == "original" ? "original" : after ? "after" : "before", backup->ID, restored->warning,
                       restored->savedAs};
}

std::vector<backupMeta> clientBackups(const std::string& id) {
  if (!isClientID(id)) return {};
  return listBackups(id);
}

}  // namespace velto
