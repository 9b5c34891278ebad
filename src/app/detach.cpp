// Taking the relay out of a client, and the preview of it.
#include "app/operations.hpp"
#include "app/preview.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "formats/diff.hpp"
#include "platform/files.hpp"
#include "store/detach.hpp"

namespace velto {

namespace {

std::unexpected<AppError> notManaged(const Client& client) {
  return appError(ErrorKind::NotFound, "「" + client.Name + "」里没有本工具写入的中转站配置，不用移除");
}

previewFile changedFile(const std::string& path, const std::string& text, const std::vector<std::string>& keys) {
  auto old = readFile(path);
  const bool exists = old.has_value() || fileExists(path);
  return {path, exists, maskKnownKeys(unifiedDiff(path, old.value_or(""), text, exists), keys)};
}

previewFile removedFile(const std::string& path, const std::vector<std::string>& keys) {
  std::string diff = unifiedDiff(path, readFile(path).value_or(""), "", true);
  const std::string header = "\n+++ " + path + "\n";
  if (auto at = diff.find(header); at != std::string::npos) diff.replace(at, header.size(), "\n+++ /dev/null\n");
  return {path, true, maskKnownKeys(std::move(diff), keys), true};
}

// Each file the plan changes, then each it removes, keys masked.
std::vector<previewFile> previewOf(const Client& client, const DetachPlan& plan) {
  const auto keys = knownKeys(client);
  std::vector<previewFile> files;
  for (const auto& [path, text] : plan.files) files.push_back(changedFile(path, text, keys));
  for (const auto& path : plan.removed) files.push_back(removedFile(path, keys));
  return files;
}

AppResult<detachResult> previewDetach(const Client& client, const std::string& home, bool recorded) {
  auto plan = planDetach(client, home);
  if (!plan) return appError(ErrorKind::LocalFailure, plan.error().message);
  if (changesNothing(*plan) && !recorded) return notManaged(client);
  return detachResult{true, "", "", previewOf(client, *plan)};
}

}  // namespace

AppResult<detachResult> detachClient(const std::string& id, bool dryRun) {
  const auto table = allClients();
  const Client* client = findClient(table, id);
  if (!client) return appError(ErrorKind::BadRequest, "未知客户端");
  const std::string home = homeDir();
  if (dryRun) return previewDetach(*client, home, loadState().contains(id));
  auto lock = lockWrites();
  if (!lock) return appError(ErrorKind::LocalFailure, lock.error().message);
  auto done = commitDetach(*client, home, *lock);
  if (!done) return appError(ErrorKind::LocalFailure, done.error().message);
  if (done->backupID.empty() && !done->recordDropped && done->warning.empty()) return notManaged(*client);
  return detachResult{false, done->backupID, done->warning, {}};
}

std::vector<std::string> managedClients() {
  const auto states = loadState();
  const std::string home = homeDir();
  std::vector<std::string> ids;
  for (const auto& c : allClients())
    if (states.contains(c.ID) || c.Managed(home)) ids.push_back(c.ID);
  return ids;
}

}  // namespace velto
