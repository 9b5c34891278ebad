#pragma once
#include <string>

#include "platform/error.hpp"

namespace velto {

struct localSettings {
  std::string Base;  // "base"
  std::string Key;   // "key"
};

std::string settingsPath();
// Both fields empty when the file is missing, unreadable or damaged.
localSettings loadSettings();
Status saveSettings(const localSettings& s);

}  // namespace velto
