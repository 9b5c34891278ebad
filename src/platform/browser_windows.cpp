#include "platform/browser_shared.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/win32.hpp"
// After windows.h, which they need.
#include <shellapi.h>

namespace velto {

// Edge comes with Windows; Chrome is installed for the machine or for the user.
std::vector<std::string> browserExecutables() {
  const std::pair<const char*, const char*> places[] = {
      {"ProgramFiles(x86)", "Microsoft/Edge/Application/msedge.exe"},
      {"ProgramFiles", "Microsoft/Edge/Application/msedge.exe"},
      {"ProgramFiles", "Google/Chrome/Application/chrome.exe"},
      {"ProgramFiles(x86)", "Google/Chrome/Application/chrome.exe"},
      {"LOCALAPPDATA", "Google/Chrome/Application/chrome.exe"},
  };
  std::vector<std::string> found;
  for (const auto& [root, rest] : places) {
    const std::string base = getEnv(root);
    if (base.empty()) continue;
    const std::string exe = joinPath(forwardSlashes(base), rest);
    if (fileExists(exe)) found.push_back(exe);
  }
  return found;
}

void openWithSystem(const std::string& url) {
  ::ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace velto
