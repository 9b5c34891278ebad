#pragma once
// Finding the variables that a shell start-up file sets for the whole session.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

struct shellSetting {
  std::string Name;
  int Line = 0;  // 1-based
  // The text assigned, quotes removed and nothing expanded ("$HOME/x" stays
  // so); for `export X` the value an earlier line of the file gave X, else
  // nullopt. A key can be among them: never show it.
  std::optional<std::string> Value;
};

enum class shellDialect { posix, fish, powershell };

// Every variable that the file's top level assigns or exports, in line order:
// `export X=1`, `X=1`, `export X`, `declare -x` / `typeset -x`, and in fish
// `set -x` (with -g/-U). Comments, function bodies, `unset` and one-command
// prefixes (`X=1 cmd`) do not count. PowerShell profiles: see powershellSettings.
std::vector<shellSetting> shellSettings(std::string_view text, shellDialect dialect);

// The dialect of a start-up file by its name (config.fish is fish, *.ps1 PowerShell).
shellDialect shellDialectOf(std::string_view path);

}  // namespace velto
