#pragma once
// A throw-away home directory for one test: VELTO_ONBOARD_HOME points at it and
// the data directory lives inside it, so nothing outside is read or written.
#include <map>
#include <string>

#include "support/scoped_env.hpp"

namespace velto::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return home_; }
  std::string path(const std::string& relative) const;  // home/relative
  std::string dataDir() const;

  // Writes a file below the home, creating its directories.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;

 private:
  std::string home_;
  ScopedEnv homeVar_;
  ScopedEnv dataVar_;
};

// Where appSupportDir and localAppDataDir put their folders below a test home,
// relative to it: "AppData/Roaming" and "AppData/Local" on Windows, both
// "Library/Application Support" elsewhere.
std::string appSupportBelowHome();
std::string localAppDataBelowHome();
// A path below those folders, relative to the test home.
std::string inAppSupport(const std::string& relative);
std::string inLocalAppData(const std::string& relative);

// Whole file, or "<missing>" when it cannot be read.
std::string slurp(const std::string& path);
unsigned modeOf(const std::string& path);  // permission bits
// Every file and folder below root with its mode and content ("<dir>" for a folder).
std::map<std::string, std::string> listing(const std::string& root);

}  // namespace velto::testing
