#pragma once
// Where the variables that a client reads ahead of our files are set: the
// tool's own environment, the user's shell start-up files, and launchd.
#include <optional>
#include <string>
#include <vector>

#include "clients/client.hpp"

namespace velto {

inline constexpr const char* kEnvironmentSource = "环境变量";
inline constexpr const char* kLaunchdSource = "launchctl";

struct foundOverride {
  std::string Name;
  std::string Source;      // kEnvironmentSource, kLaunchdSource or "~/.zshrc"
  std::optional<int> Line;  // set for a start-up file only
  bool MovesConfig = false;
};

// The shell start-up files that are read, relative to the home directory.
const std::vector<std::string>& startupFiles();

// Every place where one of the client's override variables is set. Values are never kept.
std::vector<foundOverride> findOverrides(const Client& c, const std::string& home);

// One sentence per finding, naming the variable and what the client does with it.
std::string overrideWarning(const Client& c, const std::string& home, const foundOverride& f);

}  // namespace velto
