#pragma once
// The program's own store: applied records and per-client backups in the data directory.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clients/client.hpp"
#include "formats/json.hpp"
#include "platform/error.hpp"

namespace velto {

// Everything below the data directory holds keys or copies of the user's
// credentials, so it is owner-only.
constexpr unsigned kPrivateDirMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

std::string dataDir();
std::string statePath();
std::string backupsRoot(const std::string& clientID);

struct appliedState {
  std::string AppliedAt;  // "appliedAt"
  std::string Base;       // "base"
  std::string Model;      // "model"
  std::string Backup;     // "backup"
};
using AppliedStates = std::map<std::string, appliedState>;

struct backupFile {
  std::string Path;      // "path"
  bool Existed = false;  // "existed"
  std::string Name;      // "name"
  std::string After;     // "after", left out when empty
};

struct backupMeta {
  std::string ID;                // "id"
  std::string Client;            // "client"
  std::string CreatedAt;         // "createdAt"
  std::string Base;              // "base"
  std::string Model;             // "model"
  std::vector<backupFile> Files; // "files"

  bool HasAfter() const;
};

OrderedJson toJson(const appliedState& s);
OrderedJson toJson(const backupMeta& m);

AppliedStates loadState();
Status saveState(const AppliedStates& states);

Result<std::string> createBackup(const std::string& clientID, const std::vector<std::string>& paths,
                                 const std::string& base, const std::string& model);
std::vector<backupMeta> listBackups(const std::string& clientID);
std::optional<backupMeta> latestBackup(const std::string& clientID);
std::optional<backupMeta> latestWrittenBackup(const std::string& clientID);
Status saveAfterSnapshot(const std::string& clientID, const std::string& backupID, const FileMap& files);
Status restoreBackup(const std::string& clientID, const std::string& backupID, bool after);

// Writes a client file the way every write and restore does: atomically, an
// existing file keeps its mode, a new one is owner-only (it holds the key).
Status writeClientFile(const std::string& path, const std::string& content);

// Held by everything that writes in the data directory or in client files, so
// two requests never interleave their read-modify-write cycles.
std::unique_lock<std::mutex> lockWrites();

// The apply transaction without its record: Build (outside the write lock),
// then, under the lock, the backup, the writes and the after-snapshots. Gives
// the record to keep for the client.
Result<appliedState> writeClient(const Client& client, const Params& p);
// Sets the clients' records in the applied-state file, in one save.
Status recordApplied(const AppliedStates& written);
// writeClient and its record.
Result<std::string> applyClient(const Client& client, const Params& p);

}  // namespace velto
