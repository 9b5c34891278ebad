#pragma once
// Home directories, location overrides, detection and JSON reading shared by the client files.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/json.hpp"
#include "platform/error.hpp"

namespace velto {

// VELTO_ONBOARD_HOME, else HOME, else the account's home in the system's user
// record; empty when there is none of them (the program refuses to start
// then, see kNoHome), never a relative directory.
std::string homeDir();
inline constexpr const char* kNoHome =
    "找不到用户主目录：HOME 没有设置，系统的用户记录里也没有（设置 HOME 或 VELTO_ONBOARD_HOME 后再试）";
std::string envPath(const char* name);

// A client's variables as set where it starts (its shell's start-up files,
// the session): name → value, "" for a variable that is not set there.
using clientEnvironment = std::map<std::string, std::string, std::less<>>;

// While alive, envPath and clientVariable on this thread answer from the
// environment given (for the names it holds) instead of this process's.
class ScopedClientEnvironment {
 public:
  explicit ScopedClientEnvironment(const clientEnvironment& environment);
  ~ScopedClientEnvironment();
  ScopedClientEnvironment(const ScopedClientEnvironment&) = delete;
  ScopedClientEnvironment& operator=(const ScopedClientEnvironment&) = delete;

 private:
  const clientEnvironment* previous_;
};

// Holds no variable: in effect, this process's own variables answer again.
const clientEnvironment& processEnvironment();

// A variable the client reads (a key, a switch), as it sees it: from the
// client environment in effect, else from this process's environment.
std::string clientVariable(std::string_view name);

// Where applications keep the user's data: %APPDATA% (roaming) on Windows,
// Library/Application Support elsewhere. Below the home while
// VELTO_ONBOARD_HOME stands in for it, so that a test home holds everything.
std::string appSupportDir(const std::string& home);
std::string configDir(const std::string& home);
// The machine's own part of it: %LOCALAPPDATA% on Windows, appSupportDir elsewhere.
std::string localAppDataDir(const std::string& home);
// The folders of the packaged (MSIX) apps whose package family begins with
// `family` (as "Claude" for Claude_<publisher id>), sorted; none on systems
// without packaged apps.
std::vector<std::string> appPackageDirs(const std::string& home, std::string_view family);
// A path as the client expands it: a leading "~" followed by the end, "/" or
// "\" stands for `base`; anything else is returned as it is.
std::string expandTilde(const std::string& value, const std::string& base);
std::vector<std::string> lookPath(const std::vector<std::string>& names);
std::vector<std::string> exists(const std::vector<std::string>& paths);
std::vector<std::string> bundleEvidence(const std::string& clientID);
std::optional<Json> readJSON(const std::string& path);
std::optional<Json> jsonPointer(const Json& value, const std::string& pointer);
bool managedByBaseOrProvider(const std::string& path, const std::vector<std::string>& pointers);
Status writeDirFor(const std::string& filePath);

// `relative` under the nearest folder, going up from the real location of the
// command found on the search path, that has it: where an installed client
// keeps its own data beside its program. nullopt when there is none.
std::optional<std::string> besideInstalled(const std::string& command, const std::string& relative);

// Concatenates evidence lists in order (Detect's usual shape).
std::vector<std::string> concatPaths(std::initializer_list<std::vector<std::string>> parts);

}  // namespace velto
