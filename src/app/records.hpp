#pragma once
// The result records of the operations: plain data that the local API encodes
// as its replies and the command line prints.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalog_item.hpp"
#include "clients/overrides.hpp"
#include "platform/error.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

namespace velto {

// One client of the scan.
struct scanRow {
  std::string ID;                      // "id"
  std::string Name;                    // "name"
  std::string Kind;                    // "kind"
  bool Installed = false;              // "installed"
  std::vector<std::string> Evidence;   // "evidence", null when empty
  bool Managed = false;                // "managed"
  std::vector<std::string> Paths;      // "paths", null when empty
  std::string BackupAt;                // "backupAt"
  std::string WrittenAt;               // "writtenAt"
  std::optional<appliedState> Applied; // "applied", left out when absent
  std::vector<foundOverride> Overrides;  // "overrides", null when empty
  std::vector<std::string> Warnings;     // "warnings", null when empty
  std::vector<std::string> Notes;        // "notes", null when empty: facts that leave the outcome alone
};

// The relay's catalogue, as verified with the key.
struct modelsResult {
  std::vector<catalogItem> Catalog;  // "catalog", and its ids as "models"
};

// One file of a dry run: what the write would change, key masked.
struct previewFile {
  std::string Path;     // "path"
  bool Exists = false;  // "exists"
  std::string Diff;     // "diff"; empty when nothing changes
  bool Removed = false; // "removed", left out when false: the file goes
};

// One client's write.
struct clientWrite {
  std::string Backup;                    // "backup"
  std::vector<std::string> MadePrivate;  // "madePrivate", left out when empty
  std::string Warning;                   // "warning", left out when empty: the write stands, its record did not
  // As the scan finds them for the client just written; each left out when empty.
  std::vector<foundOverride> Overrides;  // "overrides"
  std::vector<std::string> Warnings;     // "warnings"
  std::vector<std::string> Notes;        // "notes"
};

// Each item's outcome by client id: the writes, or for a dry run the previews.
struct applyResult {
  bool DryRun = false;
  std::map<std::string, Result<clientWrite>> Writes;
  std::map<std::string, Result<std::vector<previewFile>>> Previews;
};

// A managed client next to the relay as it is now: what a write of the whole
// catalogue with the model it uses would change, and why.
struct syncEntry {
  std::string Model;                 // "model": the model it keeps, or the default pick in its place
  std::vector<std::string> Reasons;  // "reasons", null when empty
  // "files": the dry run of the write, or why it could not be made.
  Result<std::vector<previewFile>> Files = std::vector<previewFile>{};
  // A write of the stale client, when one was asked for.
  std::optional<Result<clientWrite>> Written;

  // "stale": some file would change.
  bool Stale() const;
};

// The managed clients by id.
struct syncResult {
  bool DryRun = false;
  std::map<std::string, syncEntry> Clients;
};

// A written client's own settings tried against the relay.
struct checkResult {
  std::string ID;        // "id"
  std::string Protocol;  // "protocol"
  std::string Base;      // "base", its password and key-like parts masked
  std::string Model;     // "model"
  std::string Key;       // "key", masked
  long Status = 0;       // "status": the relay's HTTP status, 0 when none came
  long long Ms = 0;      // "ms"
  std::string Message;   // "message"
  bool OK = false;       // "ok"
  std::vector<std::string> Warnings;  // "warnings", a list even when empty
  std::vector<std::string> Notes;     // "notes", a list even when empty
};

struct restoreResult {
  std::string Mode;      // "mode": "before", "after" or "original"
  std::string Restored;  // "restored": the backup put back
  std::string Warning;   // "warning", left out when empty: the files are back, the record is not saved
  std::string SavedAs;   // "savedAs", left out when empty: the backup that keeps the files it replaced
};

// One file of a backup against the file now on disk, keys masked: what
// restoring the backup's copy before or after its write would change.
struct backupFileDiff {
  std::string Path;         // "path"
  bool Exists = false;      // "exists": the file is there now
  std::string Before;       // "before": empty when restoring changes nothing
  bool HasAfter = false;    // "hasAfter": the write produced this file
  std::string After;        // "after": empty when restoring changes nothing or there is no after copy
};

// The relay taken out of one client, or for a dry run what that would change.
struct detachResult {
  bool DryRun = false;
  std::string Backup;              // "backup": taken before the files changed; empty when none changed
  std::string Warning;             // "warning", left out when empty: the files stand, the record did not
  std::vector<previewFile> Files;  // "files", for a dry run: each file that changes, key masked
};

struct settingsSaved {
  bool Saved = false;  // "saved": false when there was no key to keep
};

}  // namespace velto
