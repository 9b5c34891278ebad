#include "platform/browser_shared.hpp"

#include "platform/files.hpp"
#include "platform/path_search.hpp"
#include "platform/process.hpp"

namespace velto {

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
constexpr const char* kOpener = "open";
#else
std::vector<std::string> browserExecutables() {
  return searchPath({"google-chrome", "google-chrome-stable", "chromium", "chromium-browser",
                     "microsoft-edge", "brave-browser", "vivaldi"});
}
constexpr const char* kOpener = "xdg-open";
#endif

void openWithSystem(const std::string& url) { (void)startDetached({kOpener, url}); }

}  // namespace velto
