#include "support/temp_home.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/known_folders.hpp"
#include "support/system.hpp"

namespace velto::testing {

TempHome::TempHome()
    : home_(makeTempDir("velto-home")), homeVar_("VELTO_ONBOARD_HOME", home_), dataVar_("VELTO_ONBOARD_DATA", std::nullopt) {}

// The variables are put back after the folder is gone.
TempHome::~TempHome() {
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

std::string TempHome::path(const std::string& relative) const { return home_ + "/" + relative; }

std::string TempHome::dataDir() const { return path(appSupportBelowHome() + "/velto-onboard"); }

std::string TempHome::write(const std::string& relative, const std::string& content) const {
  const std::string full = path(relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempHome::read(const std::string& relative) const { return slurp(path(relative)); }

std::string appSupportBelowHome() { return folderBelowHome(KnownFolder::RoamingAppData); }

std::string localAppDataBelowHome() { return folderBelowHome(KnownFolder::LocalAppData); }

std::string inAppSupport(const std::string& relative) { return appSupportBelowHome() + "/" + relative; }

std::string inLocalAppData(const std::string& relative) { return localAppDataBelowHome() + "/" + relative; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned modeOf(const std::string& path) { return permissionBits(path); }

std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    out[path] = std::to_string(modeOf(path)) + ":" + (entry.is_directory() ? "<dir>" : slurp(path));
  }
  return out;
}

}  // namespace velto::testing
