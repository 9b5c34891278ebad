#include "platform/session_env.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace velto {

const std::vector<sessionStore>& sessionStores() {
#ifdef __APPLE__
  static const std::vector<sessionStore> stores = {sessionStore::launchd};
#else
  static const std::vector<sessionStore> stores;
#endif
  return stores;
}

// launchd holds what `launchctl setenv` set for the login session, and so for
// apps started from the Dock or Finder.
std::optional<std::string> sessionVariable(sessionStore store, const std::string& name) {
  if (store != sessionStore::launchd || sessionStores().empty()) return std::nullopt;
  auto out = runProgram({"launchctl", "getenv", name});
  if (!out) return std::nullopt;
  std::string value = *out;
  if (value.ends_with('\n')) value.pop_back();
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return value;
}

const char* desktopStartExample() { return "从程序坞或访达打开"; }

std::vector<std::string> shellStartupFiles(const std::string& home, bool) {
  std::vector<std::string> files;
  for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".bash_profile", ".bashrc", ".profile",
                           ".config/fish/config.fish"})
    files.push_back(joinPath(home, name));
  return files;
}

}  // namespace velto
