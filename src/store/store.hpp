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
#include "platform/file_stamp.hpp"
#include "platform/files.hpp"

namespace velto {

// Everything below the data directory holds keys or copies of the user's
// credentials, so it is owner-only.
constexpr unsigned kPrivateDirMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

std::string dataDir();
std::string statePath();
std::string backupsRoot(const std::string& clientID);

// Below the data directory no symbolic link is ever followed: these refuse a
// path with a link among its components (the data directory itself may be one).
Status checkDataPath(const std::string& path);
Result<std::string> readDataFile(const std::string& path);
// Creates the missing directories (owner-only) and writes the file atomically;
// with deferred, its directory is synced by the caller (see DirSyncs).
Status writeDataFile(const std::string& path, const std::string& content, DirSyncs* deferred = nullptr);
// Removes what interrupted writes left anywhere in the data directory; run once
// at start-up, before serving.
void sweepDataDir();

struct appliedState {
  std::string AppliedAt;  // "appliedAt"
  std::string Base;       // "base"
  std::string Model;      // "model"
  std::string Backup;     // "backup"
  // What the write put in, to tell later what changed since (records from
  // before these were kept have neither).
  std::string CatalogFingerprint{};  // "catalogFingerprint": a line per model, left out when empty
  std::string KeySalt{};             // "keySalt", left out when empty
  std::string KeyHash{};             // "keyHash", left out when empty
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
// The newest backup, and the newest with after-snapshots, from one listing.
struct LatestBackups {
  std::optional<backupMeta> any;
  std::optional<backupMeta> written;
};
LatestBackups latestBackups(const std::string& clientID);
std::optional<backupMeta> latestBackup(const std::string& clientID);
std::optional<backupMeta> latestWrittenBackup(const std::string& clientID);
Status saveAfterSnapshot(const std::string& clientID, const std::string& backupID, const FileMap& files);
Status restoreBackup(const std::string& clientID, const std::string& backupID, bool after);
// Puts these files of the backup back as they were before its write: a copy is
// written back, a file that did not exist is removed again.
Status putBackFiles(const std::string& clientID, const std::string& backupID, const std::vector<std::string>& paths);

// Writes a client file the way every write and restore does: atomically, an
// existing file keeps its mode, a new one is owner-only (it holds the key).
Status writeClientFile(const std::string& path, const std::string& content, DirSyncs* deferred = nullptr);

// Held by everything that writes in the data directory or in client files, so
// two requests never interleave their read-modify-write cycles.
std::unique_lock<std::mutex> lockWrites();

// Writes the client's new files together: when one fails, those already
// written are put back from the backup just taken. A file whose new content
// holds key and that group or others may read or write becomes owner-only;
// the result lists those files.
Result<std::vector<std::string>> writeFileMap(const std::string& clientID, const std::string& backupID,
                                              const FileMap& files, const std::string& key);

// The client's files as Build is about to read them.
struct FilesSeen {
  std::vector<std::string> paths;
  std::vector<FileStamp> stamps;

  bool operator==(const FilesSeen&) const = default;
};

// The part of a write done without the write lock: the client's files as
// they were, and the file map Build made from them.
struct PreparedWrite {
  FilesSeen before;
  Result<FileMap> files;
};
PreparedWrite prepareWrite(const Client& client, const Params& p, const std::string& home);
// The rest, under the write lock: Build again when the files changed since
// prepareWrite, then the backup, the writes and the after-snapshots.
Result<appliedState> commitWrite(const Client& client, const Params& p, const std::string& home,
                                 PreparedWrite prepared, std::vector<std::string>* madePrivate);

// The apply transaction without its record: Build (outside the write lock),
// then, under the lock, the backup, the writes and the after-snapshots. Gives
// the record to keep for the client; madePrivate, when given, receives the
// files that writeFileMap made owner-only.
Result<appliedState> writeClient(const Client& client, const Params& p,
                                 std::vector<std::string>* madePrivate = nullptr);
// One client of a request's write, and what came of it. Clients written with
// the same model share one Params, and with it one copy of the catalogue.
struct WriteJob {
  const Client* client;
  const Params* params;
};
struct WriteOutcome {
  Result<appliedState> applied;
  std::vector<std::string> madePrivate;
};
// writeClient for each job, in order, the later clients' Builds running on
// other threads meanwhile: their catalogue work overlaps the durable writes
// before them. Each write still takes the lock alone and builds again when
// an earlier write changed its files.
std::vector<WriteOutcome> writeClients(const std::vector<WriteJob>& jobs);

// Sets the clients' records in the applied-state file, in one save.
Status recordApplied(const AppliedStates& written);
// writeClient and its record.
Result<std::string> applyClient(const Client& client, const Params& p,
                                std::vector<std::string>* madePrivate = nullptr);

}  // namespace velto
