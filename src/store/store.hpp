#pragma once
// The program's own store: applied records and per-client backups in the data directory.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clients/client.hpp"
#include "formats/json.hpp"
#include "platform/error.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/files.hpp"

namespace velto {

// Everything below the data directory holds keys or copies of the user's
// credentials, so it is owner-only.
constexpr unsigned kPrivateDirMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

class WriteLock;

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
// Removes what interrupted writes left anywhere in the data directory; run at
// start-up, before serving. Skipped while another process writes: the next
// write here sweeps then.
void sweepDataDir();

struct appliedState {
  std::string AppliedAt;  // "appliedAt"
  std::string Base;       // "base"
  std::string Model;      // "model"
  std::string Backup;     // "backup"
  // What the write put in, to tell later what changed since (records from
  // before these were kept have neither).
  // "catalogFingerprint", left out when empty: the name of the kept
  // fingerprint (keepCatalogPrint), or in older records the fingerprint itself.
  std::string CatalogFingerprint{};
  std::string KeySalt{};             // "keySalt", left out when empty
  std::string KeyHash{};             // "keyHash", left out when empty
};
using AppliedStates = std::map<std::string, appliedState>;

// Keeps a catalogue fingerprint in the data directory, once for every record
// that names it, and gives the name a record holds; empty when it could not
// be kept.
std::string keepCatalogPrint(const std::string& print);
// The fingerprint of the record's write; empty when the record has none or
// its file is gone.
std::string catalogPrintOf(const appliedState& record);

struct backupFile {
  std::string Path;      // "path"
  bool Existed = false;  // "existed"
  std::string Name;      // "name"
  std::string After;     // "after", left out when empty
  // The permission bits of the file before and after the write; unknown in
  // backups made before they were kept, and for a file that did not exist.
  std::optional<unsigned> Mode;       // "mode", left out when unknown
  std::optional<unsigned> AfterMode;  // "afterMode", left out when unknown
  bool Removed = false;  // "removed", left out when false: the write took the file away
};

struct backupMeta {
  std::string ID;                // "id"
  std::string Client;            // "client"
  std::string CreatedAt;         // "createdAt"
  std::string Base;              // "base"
  std::string Model;             // "model"
  std::vector<backupFile> Files; // "files"
  // "detach", left out when false: taken before the relay was taken out of the
  // client, not before a write of it; undo puts the relay back, redo and the
  // original backup pass it over.
  bool Detach = false;

  bool HasAfter() const;
};

OrderedJson toJson(const appliedState& s);
OrderedJson toJson(const backupMeta& m);

AppliedStates loadState();
Status saveState(const AppliedStates& states);

Result<std::string> createBackup(const std::string& clientID, const std::vector<std::string>& paths,
                                 const std::string& base, const std::string& model, bool detach = false);
std::vector<backupMeta> listBackups(const std::string& clientID);
// The newest backup, and the newest with after-snapshots of a write (redo's:
// not a detach), from one listing.
struct LatestBackups {
  std::optional<backupMeta> any;
  std::optional<backupMeta> written;
};
LatestBackups latestBackups(const std::string& clientID);
std::optional<backupMeta> latestBackup(const std::string& clientID);
std::optional<backupMeta> latestWrittenBackup(const std::string& clientID);
// The files written, and those the write removed (after it they are gone).
Status saveAfterSnapshot(const std::string& clientID, const std::string& backupID, const FileMap& files,
                         const std::vector<std::string>& removed = {});
// A restore whose files are back; warning is set when its record could not be
// saved; savedAs names the backup that first kept the files it replaced, when
// they had been edited since the tool's copies. The caller holds the write lock.
struct Restored {
  std::string warning;
  std::string savedAs;
};
// Puts the backup's files back, each with its mode, and leaves the client's
// record saying what is on disk then.
Result<Restored> restoreBackup(const std::string& clientID, const std::string& backupID, bool after);
// The bytes a backup's copies take, all of them or of one file.
struct FileBytes {
  uint64_t before = 0;
  uint64_t after = 0;
};
FileBytes backupFileBytes(const backupMeta& m, const backupFile& f);
uint64_t backupBytes(const backupMeta& m);
// The client's first backup before a write (not a detach): the files as they
// were before the tool first wrote them.
std::optional<backupMeta> originalBackup(const std::string& clientID);
// One of the client's listed backups, by its id.
std::optional<backupMeta> findBackup(const std::string& clientID, const std::string& backupID);

// How many of a client's newest backups are kept (VELTO_ONBOARD_KEEP_BACKUPS,
// a whole number from 1; 20 otherwise).
size_t backupsKept();
// Removes the client's backups beyond the newest backupsKept(), except its
// original backup and the ones undo and redo would use. Under the write lock.
void pruneBackups(const std::string& clientID, const WriteLock&);
// Puts these files of the backup back as they were before its write: a copy is
// written back, a file that did not exist is removed again.
Status putBackFiles(const std::string& clientID, const std::string& backupID, const std::vector<std::string>& paths);

// Writes a client file the way every write and restore does: atomically, an
// existing file keeps its mode, a new one is owner-only (it holds the key).
Status writeClientFile(const std::string& path, const std::string& content, DirSyncs* deferred = nullptr,
                       const BeforeRename& check = {});

// The write lock: held by everything that writes in the data directory or in
// client files, so that no two read-modify-write cycles interleave, in this
// process or in another one. It is this process's writers one at a time, and
// an advisory lock on a file in the data directory against the others, which
// the kernel drops when the holder dies.
class WriteLock {
 public:
  WriteLock(std::unique_lock<std::timed_mutex> inProcess, FileLock acrossProcesses)
      : inProcess_(std::move(inProcess)), acrossProcesses_(std::move(acrossProcesses)) {}

 private:
  std::unique_lock<std::timed_mutex> inProcess_;
  FileLock acrossProcesses_;  // let go of first
};

constexpr const char* kWritesBusy = "另一个 velto-onboard 正在写入，请稍后再试";
constexpr std::chrono::milliseconds kWriteLockWait{10'000};

std::string writeLockPath();
// Waits up to wait for the write lock; after that fails with kWritesBusy. The
// first time a process takes it for a data directory, and whenever the last
// holder died holding it, the temporary files that interrupted writes left in
// the data directory are removed first.
Result<WriteLock> lockWrites(std::chrono::milliseconds wait = kWriteLockWait);

// What writing one client's file map did: the files made owner-only because
// they receive the key; or, when another program changed one of the files
// after Build had read it, that file, and then nothing of the client stays
// written (the files done before it are put back from the backup).
struct WrittenFiles {
  std::vector<std::string> madePrivate;
  std::optional<std::string> changedMeanwhile;
};

// Why a client was not written: path changed after Build had read it.
Error changedDuringWrite(const std::string& path);

// Refuses a file map that would replace a file its owner may not write (the
// user made it read-only), before anything is backed up or written.
Status refuseReadOnly(const FileMap& files);
Status refuseReadOnly(const std::string& path);

// The client's files as Build is about to read them.
struct FilesSeen {
  std::vector<std::string> paths;
  std::vector<FileStamp> stamps;

  bool operator==(const FilesSeen&) const = default;
};

// Writes the client's new files together: when one fails, those already
// written are put back from the backup just taken. Each file of seen is
// replaced only while it is still as seen. A file whose new content holds key
// and that group or others may read or write becomes owner-only.
Result<WrittenFiles> writeFileMap(const std::string& clientID, const std::string& backupID, const FileMap& files,
                                  const std::string& key, const FilesSeen& seen);

// The part of a write done without the write lock: the client's files as
// they were, and the file map Build made from them.
struct PreparedWrite {
  FilesSeen before;
  Result<FileMap> files;
};
PreparedWrite prepareWrite(const Client& client, const Params& p, const std::string& home);
// The rest, under the write lock: Build again when the files changed since
// prepareWrite, then the backup, the writes and the after-snapshots. A file
// that another program changes after Build read it makes Build run once more;
// a second change fails the client. Gives the record to keep for the client.
Result<appliedState> commitWrite(const Client& client, const Params& p, const std::string& home,
                                 PreparedWrite prepared, std::vector<std::string>* madePrivate, const WriteLock&);

// One client of a request's write, and what came of it. Without params, the
// write's Params is made by makeParams when its turn comes and let go when it
// is done, so that a request holds only the Params of the writes under way.
struct WriteJob {
  const Client* client;
  const Params* params;
  std::function<std::shared_ptr<const Params>()> makeParams = {};
};
struct WriteOutcome {
  Result<appliedState> applied;
  std::vector<std::string> madePrivate;
  // Set when the write stands but its record could not be saved.
  std::string warning;
};
// The apply transaction for each job, in order: Build (outside the write
// lock; the next client's Build runs on another thread meanwhile, so its
// catalogue work overlaps the durable writes before it, and only one client
// is built ahead), then under the lock the backup, the writes, the
// after-snapshots and the record. The clients whose Builds are ready share
// one hold of the lock and one save of their records; each write builds again
// when its files changed meanwhile.
std::vector<WriteOutcome> writeClients(const std::vector<WriteJob>& jobs);

// Sets the clients' records in the applied-state file, in one save.
Status recordApplied(const AppliedStates& written, const WriteLock&);
// Removes the kept fingerprints that no record of states names.
void pruneCatalogPrints(const AppliedStates& states, const WriteLock&);

// writeClients for one client: its backup id, or why the write failed. A
// record that could not be saved leaves the write standing and is not
// reported here.
Result<std::string> applyClient(const Client& client, const Params& p,
                                std::vector<std::string>* madePrivate = nullptr);

}  // namespace velto
