#include "store/settings.hpp"

#include <iostream>
#include <mutex>

#include "formats/record.hpp"
#include "platform/files.hpp"
#include "platform/keychain.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

// The key belongs to one settings file: its path names the keychain entry, so
// separate data directories keep separate keys.
std::string keyAccount() { return settingsPath(); }

localSettings readSettingsFile() {
  auto text = readDataFile(settingsPath());
  if (!text) return {};
  auto root = parseJSONValue(*text);
  localSettings s;
  if (!root || !root->is_object() || !readString(*root, "base", s.Base) || !readString(*root, "key", s.Key))
    return {};
  return s;
}

Status writeSettingsFile(const localSettings& s) {
  OrderedJson j = OrderedJson::object();
  j["base"] = s.Base;
  j["key"] = s.Key;
  return writeDataFile(settingsPath(), encodeStoreJSON(j));
}

void announcePlainFile() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::cerr << "提示：没有可用的系统钥匙串，密钥以明文保存在 " << settingsPath() << "（仅本人可读）" << std::endl;
  });
}

}  // namespace

std::string settingsPath() { return joinPath(dataDir(), "settings.json"); }

// A key in the file is never older than the keychain's: the file holds one
// only after a save without a reachable keychain, or from an older run.
localSettings loadSettings() {
  localSettings s = readSettingsFile();
  if (!s.Key.empty()) return s;
  if (auto stored = keychainGet(keyAccount()); stored && *stored) s.Key = **stored;
  return s;
}

// The key goes to the keychain and the file keeps only the address; without a
// reachable keychain the owner-only file keeps both. Saving also moves a key
// that an older run left in the file out of it.
Status saveSettings(const localSettings& s) {
  localSettings onDisk = s;
  if (!s.Key.empty()) {
    if (auto stored = keychainSet(keyAccount(), s.Key); stored) {
      onDisk.Key.clear();
    } else if (stored.error().Unreachable) {
      announcePlainFile();
    } else {
      return fail("无法把密钥存入系统钥匙串：" + stored.error().Message);
    }
  }
  return writeSettingsFile(onDisk);
}

Status forgetSettings() {
  if (auto removed = keychainDelete(keyAccount()); !removed && !removed.error().Unreachable)
    return fail("无法从系统钥匙串删除密钥：" + removed.error().Message);
  const std::string path = settingsPath();
  return pathMissing(path) ? Status{} : removeFile(path);
}

}  // namespace velto
