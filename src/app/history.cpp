// A client's backups against its files now, for the history.
#include "app/operations.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "formats/diff.hpp"
#include "formats/mask.hpp"
#include "platform/files.hpp"
#include "store/backup_files.hpp"

namespace velto {

namespace {

// The keys this machine is known to hold, and then every word that looks like
// one: old backups may hold keys no longer in use.
std::string masked(std::string text, const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (!key.empty()) text = maskKeyIn(text, key);
  return maskKeyLikeWords(text);
}

std::vector<std::string> knownKeys(const Client& client) {
  std::vector<std::string> keys{rememberedSettings().Key};
  if (client.Connection)
    if (auto current = client.Connection(homeDir())) keys.push_back(current->Key);
  return keys;
}

backupFileDiff diffOf(const std::string& dir, const backupFile& f, const std::vector<std::string>& keys) {
  auto now = readFile(f.Path);
  backupFileDiff d{f.Path, now.has_value() || fileExists(f.Path), "", !f.After.empty(), ""};
  const std::string current = masked(now.value_or(""), keys);
  auto against = [&](bool after) {
    return unifiedDiff(f.Path, current, masked(entryContent(dir, f, after).value_or(""), keys), d.Exists);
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
