#include "catalogue/fingerprint.hpp"
#include "clients/locate.hpp"
#include "platform/clock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

FilesSeen filesSeen(const Client& client, const std::string& home) {
  FilesSeen seen{client.Paths(home), {}};
  seen.stamps = stampsOf(seen.paths);
  return seen;
}

struct Attempt {
  std::string backupID;
  WrittenFiles files;
};

// The backup, the file map written and its after-snapshots; the files of seen
// are replaced only while still as Build read them.
Result<Attempt> writeBuilt(const Client& client, const Params& p, const FilesSeen& seen, const FileMap& files) {
  for (const auto& [path, content] : files)
    if (auto st = refuseForeignLink(path); !st) return std::unexpected(st.error());
  if (auto st = refuseReadOnly(files); !st) return std::unexpected(st.error());
  auto backupID = createBackup(client.ID, seen.paths, p.Base, p.Model);
  if (!backupID) return std::unexpected(backupID.error());
  auto written = writeFileMap(client.ID, *backupID, files, p.Key, seen);
  if (!written) return std::unexpected(written.error());
  if (!written->changedMeanwhile) (void)saveAfterSnapshot(client.ID, *backupID, files);
  return Attempt{*backupID, std::move(*written)};
}

}  // namespace

PreparedWrite prepareWrite(const Client& client, const Params& p, const std::string& home) {
  PreparedWrite prepared{filesSeen(client, home), std::unexpected(Error{})};
  prepared.files = client.Build(home, p);
  return prepared;
}

Result<appliedState> commitWrite(const Client& client, const Params& p, const std::string& home,
                                 PreparedWrite prepared, std::vector<std::string>* madePrivate, const WriteLock&) {
  auto& files = prepared.files;
  if (!files) return std::unexpected(files.error());
  // Build ran without the lock, on a catalogue that can be large. When another
  // write changed the client's files meanwhile, this file map would undo it.
  FilesSeen seen = filesSeen(client, home);
  if (seen != prepared.before) files = client.Build(home, p);
  // The client itself may rewrite its files at any time (some do when they
  // start): a file changed after Build read it gets one more Build.
  for (int attempt = 0;; ++attempt) {
    if (!files) return std::unexpected(files.error());
    auto written = writeBuilt(client, p, seen, *files);
    if (!written) return std::unexpected(written.error());
    if (!written->files.changedMeanwhile) {
      if (madePrivate) *madePrivate = std::move(written->files.madePrivate);
      const KeyFingerprint key = fingerprintKey(p.Key);
      return appliedState{rfc3339Local(nowSeconds()), p.Base, p.Model, written->backupID,
                          keepCatalogPrint(catalogFingerprint(p.Catalog)), key.Salt, key.Hash};
    }
    if (attempt == 1) return std::unexpected(changedDuringWrite(*written->files.changedMeanwhile));
    seen = filesSeen(client, home);
    files = client.Build(home, p);
  }
}

Status recordApplied(const AppliedStates& written, const WriteLock& lock) {
  auto states = loadState();
  for (const auto& [id, state] : written) states[id] = state;
  if (auto st = saveState(states); !st) return st;
  pruneCatalogPrints(states, lock);
  return {};
}

Result<std::string> applyClient(const Client& client, const Params& p, std::vector<std::string>* madePrivate) {
  auto outcomes = writeClients({{&client, &p}});
  auto& outcome = outcomes.front();
  if (!outcome.applied) return std::unexpected(outcome.applied.error());
  if (madePrivate) *madePrivate = std::move(outcome.madePrivate);
  return outcome.applied->Backup;
}

}  // namespace velto
