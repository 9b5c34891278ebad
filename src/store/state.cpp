#include "formats/record.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "clients/locate.hpp"
#include "store/store.hpp"

namespace velto {

std::string dataDir() {
  if (auto over = getEnv("VELTO_ONBOARD_DATA"); !over.empty()) return over;
  return joinPath(appSupportDir(homeDir()), "velto-onboard");
}

std::string statePath() { return joinPath(dataDir(), "state.json"); }

std::string backupsRoot(const std::string& clientID) {
  return joinPath(joinPath(dataDir(), "backups"), clientID);
}

std::unique_lock<std::mutex> lockWrites() {
  static std::mutex writes;
  return std::unique_lock(writes);
}

OrderedJson toJson(const appliedState& s) {
  OrderedJson j = OrderedJson::object();
  j["appliedAt"] = s.AppliedAt;
  j["base"] = s.Base;
  j["model"] = s.Model;
  j["backup"] = s.Backup;
  return j;
}

namespace {

bool decodeApplied(const Json& j, appliedState& s) {
  return j.is_object() && readString(j, "appliedAt", s.AppliedAt) && readString(j, "base", s.Base) &&
         readString(j, "model", s.Model) && readString(j, "backup", s.Backup);
}

}  // namespace

AppliedStates loadState() {
  auto text = readFile(statePath());
  if (!text) return {};
  auto root = parseJSONValue(*text);
  if (!root || !root->is_object()) return {};
  AppliedStates states;
  for (auto it = root->begin(); it != root->end(); ++it) {
    if (it->is_null()) continue;
    appliedState s;
    if (!decodeApplied(*it, s)) return {};
    states[it.key()] = s;
  }
  return states;
}

Status saveState(const AppliedStates& states) {
  if (auto st = makeDirs(dataDir(), kPrivateDirMode); !st) return st;
  OrderedJson root = OrderedJson::object();
  for (const auto& [id, s] : states) root[id] = toJson(s);
  return writeFileAtomic(statePath(), encodeStoreJSON(root), kPrivateFileMode);
}

Status writeClientFile(const std::string& path, const std::string& content) {
  return writeFileAtomic(path, content, kPrivateFileMode);
}

}  // namespace velto
