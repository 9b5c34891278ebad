#include "store/settings.hpp"

#include "formats/record.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"

namespace velto {

std::string settingsPath() { return joinPath(dataDir(), "settings.json"); }

localSettings loadSettings() {
  auto text = readFile(settingsPath());
  if (!text) return {};
  auto root = parseJSONValue(*text);
  localSettings s;
  if (!root || !root->is_object() || !readString(*root, "base", s.Base) || !readString(*root, "key", s.Key))
    return {};
  return s;
}

Status saveSettings(const localSettings& s) {
  if (auto st = makeDirs(dataDir(), kPrivateDirMode); !st) return st;
  OrderedJson j = OrderedJson::object();
  j["base"] = s.Base;
  j["key"] = s.Key;
  return writeFileAtomic(settingsPath(), encodeStoreJSON(j), kPrivateFileMode);
}

}  // namespace velto
