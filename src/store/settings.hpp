#pragma once
#include <string>

#include "platform/error.hpp"

namespace velto {

struct localSettings {
  std::string Base;  // "base"
  std::string Key;   // "key"
};

std::string settingsPath();
// The address from the settings file; the key from the file when it holds one
// (a save without a reachable keychain, or an older run), else from the
// system keychain. Empty fields when nothing is found or the file is damaged.
localSettings loadSettings();
// Stores the key in the system keychain and writes the file with the address
// and an empty key. Without a reachable keychain the key stays in the
// owner-only file and one notice goes to the console; a keychain that refuses
// the key fails the save.
Status saveSettings(const localSettings& s);
// Removes the settings file and the key's keychain entry. A store that does
// not answer holds no key of ours; one that refuses fails.
Status forgetSettings();

}  // namespace velto
