#include "support/temp_home.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/system.hpp"

namespace velto::testing {

namespace {

void remember(const char* name, std::string& saved, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  if (v) saved = v;
}

void restore(const char* name, const std::string& saved, bool had) {
  if (had) setEnvVar(name, saved);
  else unsetEnvVar(name);
}

}  // namespace

TempHome::TempHome() {
  home_ = makeTempDir("velto-home");
  remember("VELTO_ONBOARD_HOME", savedHome_, hadHome_);
  remember("VELTO_ONBOARD_DATA", savedData_, hadData_);
  setEnvVar("VELTO_ONBOARD_HOME", home_);
  unsetEnvVar("VELTO_ONBOARD_DATA");
}

TempHome::~TempHome() {
  restore("VELTO_ONBOARD_HOME", savedHome_, hadHome_);
  restore("VELTO_ONBOARD_DATA", savedData_, hadData_);
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

std::string TempHome::path(const std::string& relative) const { return home_ + "/" + relative; }

std::string TempHome::dataDir() const { return path("Library/Application Support/velto-onboard"); }

std::string TempHome::write(const std::string& relative, const std::string& content) const {
  const std::string full = path(relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempHome::read(const std::string& relative) const { return slurp(path(relative)); }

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
