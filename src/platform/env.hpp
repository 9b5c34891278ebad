#pragma once
#include <string>
#include <string_view>

namespace velto {

// The variable's value, or the empty text when it is unset.
std::string getEnv(const char* name);

// Whether the two names are one variable: letter case counts on Linux and
// macOS, not on Windows (`$env:codex_home` sets CODEX_HOME there).
bool sameVariableName(std::string_view a, std::string_view b);

// The user's home: $HOME, else the account's record; on Windows
// %USERPROFILE%, else the profile folder the system gives (with forward slashes).
std::string userHome();

// The home directory in the system's record of the account running the
// program; empty when the record has none.
std::string accountHome();

}  // namespace velto
