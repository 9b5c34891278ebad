// Scan, restore and the backup list.
#include "app/operations.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "clients/managed_cache.hpp"
#include "clients/overrides.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

OrderedJson textList(const std::vector<std::string>& items) {
  if (items.empty()) return nullptr;
  OrderedJson list = OrderedJson::array();
  for (const auto& s : items) list.push_back(s);
  return list;
}

OrderedJson scanRow(const Client& c, const std::string& home, const AppliedStates& states) {
  const auto evidence = c.Detect(home);
  const auto paths = c.Paths(home);
  const bool installed = !evidence.empty();
  OrderedJson row = OrderedJson::object();
  row["id"] = c.ID;
  row["name"] = c.Name;
  row["kind"] = c.Kind;
  row["installed"] = installed;
  row["evidence"] = textList(evidence);
  row["managed"] = installed && managedCached(c, home, paths);
  row["paths"] = textList(paths);
  auto latest = latestBackup(c.ID);
  auto written = latestWrittenBackup(c.ID);
  row["backupAt"] = latest ? latest->CreatedAt : "";
  row["writtenAt"] = written ? written->CreatedAt : "";
  if (auto it = states.find(c.ID); it != states.end()) row["applied"] = toJson(it->second);
  addOverrideMembers(row, c, home, installed);
  return row;
}

}  // namespace

bool isClientID(const std::string& id) {
  for (const auto& c : allClients())
    if (c.ID == id) return true;
  return false;
}

AppReply scanReply() {
  const auto states = loadState();
  const std::string home = homeDir();
  OrderedJson rows = OrderedJson::array();
  for (const auto& c : allClients()) rows.push_back(scanRow(c, home, states));
  return jsonReply(rows);
}

AppReply restoreReply(const std::string& id, const std::string& mode) {
  const bool after = mode != "before";
  auto lock = lockWrites();
  if (!lock) return errorReply(500, lock.error().message);
  std::optional<backupMeta> backup;
  if (isClientID(id)) backup = after ? latestWrittenBackup(id) : latestBackup(id);
  if (!backup) return errorReply(404, after ? "该客户端还没有写入记录" : "该客户端没有备份");
  auto restored = restoreBackup(id, backup->ID, after);
  if (!restored) return errorReply(500, restored.error().message);
  OrderedJson reply = OrderedJson::object();
  reply["mode"] = after ? "after" : "before";
  reply["ok"] = true;
  reply["restored"] = backup->ID;
  if (!restored->warning.empty()) reply["warning"] = restored->warning;
  return jsonReply(reply);
}

AppReply backupsReply(const std::string& id) {
  OrderedJson list = OrderedJson::array();
  if (isClientID(id))
    for (const auto& m : listBackups(id)) list.push_back(toJson(m));
  return jsonReply(list.empty() ? OrderedJson() : list);
}

}  // namespace velto
