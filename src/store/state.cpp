#include <algorithm>
#include <set>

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

Status checkDataPath(const std::string& path) {
  if (auto link = linkBelow(dataDir(), path))
    return fail("数据目录里的 " + *link + " 是符号链接，为安全起见不跟随它，这次操作没有进行");
  return {};
}

Result<std::string> readDataFile(const std::string& path) {
  if (auto st = checkDataPath(path); !st) return std::unexpected(st.error());
  return readFileNoFollow(path);
}

Status writeDataFile(const std::string& path, const std::string& content, DirSyncs* deferred) {
  if (auto st = checkDataPath(path); !st) return st;
  if (auto st = makeDirsBelow(dataDir(), parentDir(path), kPrivateDirMode); !st) return st;
  return writeFileNoFollow(path, content, kPrivateFileMode, deferred);
}

// The first hold of the lock in a process sweeps; a data directory that is not
// there yet has nothing to sweep and is not made for it.
void sweepDataDir() {
  if (isDirectory(dataDir())) (void)lockWrites(std::chrono::milliseconds(0));
}

std::string writeLockPath() { return joinPath(dataDir(), "write.lock"); }

namespace {

// Whether this process has swept the data directory yet: once a process holds
// the lock, only a holder that died holding it can leave temporary files.
bool firstHoldHere(const std::string& dir) {
  static std::mutex guard;
  static std::set<std::string> swept;
  std::lock_guard lock(guard);
  return swept.insert(dir).second;
}

Result<FileLock> lockAcrossProcesses(std::chrono::steady_clock::time_point deadline) {
  const std::string dir = dataDir();
  if (auto st = checkDataPath(writeLockPath()); !st) return std::unexpected(st.error());
  if (auto st = makeDirs(dir, kPrivateDirMode); !st) return wrapError("无法锁定数据目录", st.error());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto held = FileLock::acquire(writeLockPath(), std::max(left, std::chrono::milliseconds(0)));
  if (!held) return wrapError("无法锁定数据目录", held.error());
  if (!*held) return fail(kWritesBusy);
  if (firstHoldHere(dir) || (*held)->lastHolderDied()) removeLeftoverTemps(dir);
  return std::move(**held);
}

}  // namespace

Result<WriteLock> lockWrites(std::chrono::milliseconds wait) {
  static std::timed_mutex writes;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock inProcess(writes, std::defer_lock);
  if (!inProcess.try_lock_until(deadline)) return fail(kWritesBusy);
  auto across = lockAcrossProcesses(deadline);
  if (!across) return std::unexpected(across.error());
  return WriteLock(std::move(inProcess), std::move(*across));
}

OrderedJson toJson(const appliedState& s) {
  OrderedJson j = OrderedJson::object();
  j["appliedAt"] = s.AppliedAt;
  j["base"] = s.Base;
  j["model"] = s.Model;
  j["backup"] = s.Backup;
  if (!s.CatalogFingerprint.empty()) j["catalogFingerprint"] = s.CatalogFingerprint;
  if (!s.KeySalt.empty()) j["keySalt"] = s.KeySalt;
  if (!s.KeyHash.empty()) j["keyHash"] = s.KeyHash;
  return j;
}

namespace {

bool decodeApplied(const Json& j, appliedState& s) {
  return j.is_object() && readString(j, "appliedAt", s.AppliedAt) && readString(j, "base", s.Base) &&
         readString(j, "model", s.Model) && readString(j, "backup", s.Backup) &&
         readString(j, "catalogFingerprint", s.CatalogFingerprint) && readString(j, "keySalt", s.KeySalt) &&
         readString(j, "keyHash", s.KeyHash);
}

}  // namespace

AppliedStates loadState() {
  auto text = readDataFile(statePath());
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
  OrderedJson root = OrderedJson::object();
  for (const auto& [id, s] : states) root[id] = toJson(s);
  return writeDataFile(statePath(), encodeStoreJSON(root));
}

Status writeClientFile(const std::string& path, const std::string& content, DirSyncs* deferred,
                       const BeforeRename& check) {
  return writeFileAtomic(path, content, kPrivateFileMode, deferred, check);
}

}  // namespace velto
