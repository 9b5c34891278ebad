// Retention: a client keeps its original backup, its newest ones and the
// ones undo and redo would use.
#include <charconv>
#include <filesystem>
#include <set>

#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "store/backup_files.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

constexpr size_t kDefaultBackupsKept = 20;

}  // namespace

FileBytes backupFileBytes(const backupMeta& m, const backupFile& f) {
  const std::string dir = backupDir(m.Client, m.ID);
  auto sizeOf = [&](const std::string& name) -> uint64_t {
    std::error_code ec;
    auto n = name.empty() ? 0 : std::filesystem::file_size(joinPath(dir, name), ec);
    return ec ? 0 : n;
  };
  return {f.Existed ? sizeOf(f.Name) : 0, sizeOf(f.After)};
}

uint64_t backupBytes(const backupMeta& m) {
  uint64_t total = 0;
  for (const auto& f : m.Files) {
    const auto sizes = backupFileBytes(m, f);
    total += sizes.before + sizes.after;
  }
  return total;
}

size_t backupsKept() {
  const std::string text = getEnv("VELTO_ONBOARD_KEEP_BACKUPS");
  size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 1) return kDefaultBackupsKept;
  return n;
}

void pruneBackups(const std::string& clientID, const WriteLock&) {
  const auto newestFirst = listBackups(clientID);
  const size_t kept = backupsKept();
  if (newestFirst.size() <= kept) return;
  std::set<std::string> keep;
  for (size_t i = 0; i < kept; ++i) keep.insert(newestFirst[i].ID);
  const auto latest = latestBackups(clientID);
  for (const auto& m : {latest.any, latest.written, originalBackup(clientID)})
    if (m) keep.insert(m->ID);
  bool removed = false;
  for (const auto& m : newestFirst) {
    // Only a folder named the way this program names backups is ever
    // removed: an id is read from meta.json, which anyone could have edited.
    if (keep.contains(m.ID) || !parseBackupStamp(m.ID)) continue;
    const std::string dir = backupDir(clientID, m.ID);
    if (!checkDataPath(dir)) continue;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);  // what cannot be removed now goes with a later write
    removed = true;
  }
  if (removed) noteBackupRemoved();
}

}  // namespace velto
