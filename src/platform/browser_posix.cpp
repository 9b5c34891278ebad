#include "platform/browser.hpp"

#include "platform/files.hpp"
#include "platform/path_search.hpp"
#include "platform/process.hpp"

namespace velto {

namespace {

std::vector<std::string> appArgs(const std::string& exe, const std::string& url) {
  return {exe, "--app=" + url, "--window-size=1120,780", "--no-first-run", "--no-default-browser-check"};
}

#ifdef __APPLE__
std::vector<std::string> browserExecutables() {
  std::vector<std::string> found;
  for (const char* path : {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                           "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
                           "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser",
                           "/Applications/Chromium.app/Contents/MacOS/Chromium",
                           "/Applications/Vivaldi.app/Contents/MacOS/Vivaldi",
                           "/Applications/Arc.app/Contents/MacOS/Arc"})
    if (fileExists(path)) found.push_back(path);
  return found;
}
const char* kOpener = "open";
#else
std::vector<std::string> browserExecutables() {
  return searchPath({"google-chrome", "google-chrome-stable", "chromium", "chromium-browser",
                     "microsoft-edge", "brave-browser", "vivaldi"});
}
const char* kOpener = "xdg-open";
#endif

}  // namespace

std::vector<std::vector<std::string>> browserCandidates(const std::string& url) {
  std::vector<std::vector<std::string>> out;
  for (const auto& exe : browserExecutables()) out.push_back(appArgs(exe, url));
  return out;
}

void openURL(const std::string& url) {
  for (const auto& argv : browserCandidates(url))
    if (startDetached(argv)) return;
  (void)startDetached({kOpener, url});
}

}  // namespace velto
