#pragma once
// Inside the store: one backup's folder, its meta.json and its files.
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "store/store.hpp"

namespace velto {

std::string backupDir(const std::string& clientID, const std::string& backupID);
Result<backupMeta> readMeta(const std::string& dir);
// The backup's meta.json, with the errors a restore reports.
Result<backupMeta> readBackupMeta(const std::string& clientID, const std::string& backupID);
// The file's content before the write (nothing when it did not exist) or
// after it (the content before, for a file the write did not produce); also
// nothing when the backup's copy cannot be read.
std::optional<std::string> entryContent(const std::string& dir, const backupFile& f, bool after);
Status restoreEntry(const std::string& dir, const backupFile& f, bool after);
// Tells the remembered listings that a backup went away.
void noteBackupRemoved();

}  // namespace velto
