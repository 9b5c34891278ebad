#include "platform/browser.hpp"

#include "platform/browser_shared.hpp"
#include "platform/process.hpp"

namespace velto {

namespace {

std::vector<std::string> appArgs(const std::string& exe, const std::string& url) {
  return {exe, "--app=" + url, "--window-size=1120,780", "--no-first-run", "--no-default-browser-check"};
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
  openWithSystem(url);
}

}  // namespace velto
