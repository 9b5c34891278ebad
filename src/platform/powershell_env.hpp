#pragma once
// Finding the environment variables that a PowerShell profile sets.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_env.hpp"

namespace velto {

// Values that a profile can refer to, under the name PowerShell writes after
// the $ ("HOME", "env:USERPROFILE"); letter case does not matter.
using powershellValues = std::map<std::string, std::string>;

// Every environment variable that the profile's top level sets, in line
// order: `$env:X = …` (also `${env:X}`), `Set-Item [-Path] env:X [-Value] …`
// and New-Item, `[Environment]::SetEnvironmentVariable('X', …[, target])`.
// Comments, here-strings, function bodies and other script blocks do not
// count; the bodies of if, else, foreach, try and the like do.
//
// The value is known when nothing has to run to tell it: a single-quoted text
// as written; a double-quoted one with $env:X, ${env:X} and $HOME taken from
// `known` or from an earlier line of the same profile; a plain number.
// PowerShell does not expand ~, so "~/x" stays so. Anything else is nullopt.
// `= $null` and `= ''` remove the variable and are not settings. The text may
// start with a byte-order mark, also of UTF-16 (Windows PowerShell's `>`).
std::vector<shellSetting> powershellSettings(std::string_view text, const powershellValues& known = {});

}  // namespace velto
