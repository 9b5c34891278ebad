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

}  // namespace

PreparedWrite prepareWrite(const Client& client, const Params& p, const std::string& home) {
  PreparedWrite prepared{filesSeen(client, home), std::unexpected(Error{})};
  prepared.files = client.Build(home, p);
  return prepared;
}

Result<appliedState> commitWrite(const Client& client, const Params& p, const std::string& home,
                                 PreparedWrite prepared, std::vector<std::string>* madePrivate) {
  auto& files = prepared.files;
  if (!files) return std::unexpected(files.error());
  auto lock = lockWrites();
  // Build ran without the lock, on a catalogue that can be large. When another
  // write changed the client's files meanwhile, this file map would undo it.
  const FilesSeen now = filesSeen(client, home);
  if (now != prepared.before) {
    files = client.Build(home, p);
    if (!files) return std::unexpected(files.error());
  }
  for (const auto& [path, content] : *files)
    if (auto st = refuseForeignLink(path); !st) return std::unexpected(st.error());
  auto backupID = createBackup(client.ID, now.paths, p.Base, p.Model);
  if (!backupID) return std::unexpected(backupID.error());
  auto tightened = writeFileMap(client.ID, *backupID, *files, p.Key);
  if (!tightened) return std::unexpected(tightened.error());
  if (madePrivate) *madePrivate = std::move(*tightened);
  (void)saveAfterSnapshot(client.ID, *backupID, *files);
  const KeyFingerprint key = fingerprintKey(p.Key);
  return appliedState{rfc3339Local(nowSeconds()), p.Base, p.Model, *backupID, catalogFingerprint(p.Catalog),
                      key.Salt, key.Hash};
}

Result<appliedState> writeClient(const Client& client, const Params& p, std::vector<std::string>* madePrivate) {
  const std::string home = homeDir();
  return commitWrite(client, p, home, prepareWrite(client, p, home), madePrivate);
}

Status recordApplied(const AppliedStates& written) {
  auto lock = lockWrites();
  auto states = loadState();
  for (const auto& [id, state] : written) states[id] = state;
  return saveState(states);
}

Result<std::string> applyClient(const Client& client, const Params& p, std::vector<std::string>* madePrivate) {
  auto applied = writeClient(client, p, madePrivate);
  if (!applied) return std::unexpected(applied.error());
  if (auto st = recordApplied({{client.ID, *applied}}); !st) return std::unexpected(st.error());
  return applied->Backup;
}

}  // namespace velto
