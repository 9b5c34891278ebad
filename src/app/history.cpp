// A client's backups against its files now, for the history.
#include "app/operations.hpp"
#include "app/preview.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "formats/diff.hpp"
#include "platform/files.hpp"
#include "store/backup_files.hpp"

namespace velto {

namespace {

backupFileDiff diffOf(const std::string& dir, const backupFile& f, const std::vector<std::string>& keys) {
  auto now = readFile(f.Path);
  backupFileDiff d{f.Path, now.has_value() || fileExists(f.Path), "", !f.After.empty() || f.Removed, ""};
  const std::string current = maskKnownKeys(now.value_or(""), keys);
  auto against = [&](bool after) {
    return unifiedDiff(f.Path, current, maskKnownKeys(entryContent(dir, f, after).value_or(""), keys), d.Exists);
  };
  d.Before = against(false);
  if (d.HasAfter) d.After = against(true);
  return d;
}

}  // namespace

AppResult<std::vector<backupFileDiff>> backupDiffs(const std::string& id, const std::string& backupID) {
  const auto table = allClients();
  const Client* client = findClient(table, id);
  const auto backup = client ? findBackup(id, backupID) : std::nullopt;
  if (!backup) return appError(ErrorKind::NotFound, "找不到备份 " + backupID);
  const auto keys = knownKeys(*client);
  std::vector<backupFileDiff> diffs;
  for (const auto& f : backup->Files) diffs.push_back(diffOf(backupDir(id, backup->ID), f, keys));
  return diffs;
}

}  // namespace velto
