#include "platform/browser.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/win32.hpp"
// After windows.h, which they need.
#include <shellapi.h>

namespace velto {

namespace {

std::vector<std::string> appArgs(const std::string& exe, const std::string& url) {
  return {exe, "--app=" + url, "--window-size=1120,780", "--no-first-run", "--no-default-browser-check"};
}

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

}  // namespace

std::vector<std::vector<std::string>> browserCandidates(const std::string& url) {
  std::vector<std::vector<std::string>> out;
  for (const auto& exe : browserExecutables()) out.push_back(appArgs(exe, url));
  return out;
}

void openURL(const std::string& url) {
  for (const auto& argv : browserCandidates(url))
    if (startDetached(argv)) return;
  ::ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace velto
