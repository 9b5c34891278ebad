#include "clients/locate.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"

#include <sys/stat.h>

namespace velto {

namespace {

Status writeFileMap(const FileMap& files) {
  for (const auto& [path, content] : files) {
    if (auto st = writeDirFor(path); !st) return st;
    if (auto st = writeClientFile(path, content); !st) return wrapError("写入 " + path + " 失败", st.error());
    if (baseName(path) == ".credentials.yaml") ::chmod(path.c_str(), 0600);
  }
  return {};
}

}  // namespace

Result<std::string> applyClient(const Client& client, const Params& p) {
  const std::string home = homeDir();
  auto files = client.Build(home, p);
  if (!files) return std::unexpected(files.error());
  auto backupID = createBackup(client.ID, client.Paths(home), p.Base, p.Model);
  if (!backupID) return backupID;
  if (auto st = writeFileMap(*files); !st) return std::unexpected(st.error());
  (void)saveAfterSnapshot(client.ID, *backupID, *files);
  auto states = loadState();
  states[client.ID] = appliedState{rfc3339Local(nowSeconds()), p.Base, p.Model, *backupID};
  if (auto st = saveState(states); !st) return std::unexpected(st.error());
  return backupID;
}

}  // namespace velto
