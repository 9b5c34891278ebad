#include "clients/locate.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"

namespace velto {

Result<std::string> applyClient(const Client& client, const Params& p, std::vector<std::string>* madePrivate) {
  const std::string home = homeDir();
  auto files = client.Build(home, p);
  if (!files) return std::unexpected(files.error());
  for (const auto& [path, content] : *files)
    if (auto st = refuseForeignLink(path); !st) return std::unexpected(st.error());
  auto backupID = createBackup(client.ID, client.Paths(home), p.Base, p.Model);
  if (!backupID) return backupID;
  auto tightened = writeFileMap(client.ID, *backupID, *files, p.Key);
  if (!tightened) return std::unexpected(tightened.error());
  if (madePrivate) *madePrivate = std::move(*tightened);
  (void)saveAfterSnapshot(client.ID, *backupID, *files);
  auto states = loadState();
  states[client.ID] = appliedState{rfc3339Local(nowSeconds()), p.Base, p.Model, *backupID};
  if (auto st = saveState(states); !st) return std::unexpected(st.error());
  return backupID;
}

}  // namespace velto
