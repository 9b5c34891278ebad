#include "clients/locate.hpp"

#include <algorithm>
#include <filesystem>

#include "clients/app_places.hpp"
#include "formats/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_search.hpp"

namespace velto {

std::string homeDir() {
  if (auto over = getEnv("VELTO_ONBOARD_HOME"); !over.empty()) return over;
  return userHome();
}

namespace {
thread_local const clientEnvironment* activeEnvironment = nullptr;

const std::string* activeValue(std::string_view name) {
  if (!activeEnvironment) return nullptr;
  auto it = activeEnvironment->find(name);
  return it == activeEnvironment->end() ? nullptr : &it->second;
}
}  // namespace

ScopedClientEnvironment::ScopedClientEnvironment(const clientEnvironment& environment)
    : previous_(activeEnvironment) {
  activeEnvironment = &environment;
}

ScopedClientEnvironment::~ScopedClientEnvironment() { activeEnvironment = previous_; }

const clientEnvironment& processEnvironment() {
  static const clientEnvironment none;
  return none;
}

std::string envPath(const char* name) {
  if (const std::string* value = activeValue(name)) return trimSpace(*value);
  if (!getEnv("VELTO_ONBOARD_HOME").empty()) return {};
  return trimSpace(getEnv(name));
}

std::string clientVariable(std::string_view name) {
  if (const std::string* value = activeValue(name)) return *value;
  return getEnv(std::string(name).c_str());
}

namespace {
// Below the home while VELTO_ONBOARD_HOME stands in for it (or when the system
// names no such folder), else where the system keeps it; empty when this
// system has no such folder.
std::string knownFolderFor(KnownFolder folder, const std::string& home) {
  const std::string below = folderBelowHome(folder);
  if (below.empty()) return {};
  if (getEnv("VELTO_ONBOARD_HOME").empty())
    if (auto own = systemFolder(folder)) return *own;
  return joinPath(home, below);
}
}  // namespace

std::string appSupportDir(const std::string& home) { return knownFolderFor(KnownFolder::RoamingAppData, home); }

std::string configDir(const std::string& home) { return appSupportDir(home); }

std::string localAppDataDir(const std::string& home) { return knownFolderFor(KnownFolder::LocalAppData, home); }

std::vector<std::string> appPackageDirs(const std::string& home, std::string_view family) {
  const std::string packages = knownFolderFor(KnownFolder::AppPackages, home);
  if (packages.empty()) return {};
  const std::string prefix = asciiLower(std::string(family) + "_");
  std::vector<std::string> found;
  for (const std::string& name : listDir(packages))
    if (asciiLower(name).starts_with(prefix) && isDirectory(joinPath(packages, name)))
      found.push_back(joinPath(packages, name));
  std::ranges::sort(found);
  return found;
}

std::string expandTilde(const std::string& value, const std::string& base) {
  if (value == "~" || value.starts_with("~/") || value.starts_with("~\\")) return base + value.substr(1);
  return value;
}

std::vector<std::string> lookPath(const std::vector<std::string>& names) { return searchPath(names); }

std::vector<std::string> exists(const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  for (const auto& p : paths)
    if (!p.empty() && fileExists(p)) found.push_back(p);
  return found;
}

std::vector<std::string> bundleEvidence(const std::string& clientID) {
  return exists(installedAppPlaces(clientID, homeDir()));
}

std::optional<Json> readJSON(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  try {
    Json value = Json::parse(sanitizeUTF8(stripJSONC(*text)));
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> jsonPointer(const Json& value, const std::string& pointer) {
  const Json* current = &value;
  size_t start = 0;
  while (start <= pointer.size()) {
    auto end = pointer.find('/', start);
    if (end == std::string::npos) end = pointer.size();
    const std::string segment = pointer.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (!current->is_object()) return std::nullopt;
    auto it = current->find(segment);
    if (it == current->end()) return std::nullopt;
    current = &*it;
  }
  if (current->is_null()) return std::nullopt;
  return *current;
}

bool managedByBaseOrProvider(const std::string& path, const std::vector<std::string>& pointers) {
  auto root = readJSON(path);
  if (!root) return false;
  for (const auto& p : pointers)
    if (jsonPointer(*root, p)) return true;
  return false;
}

Status writeDirFor(const std::string& filePath) { return makeDirs(parentDir(filePath), 0755); }

std::optional<std::string> besideInstalled(const std::string& command, const std::string& relative) {
  constexpr int kDepth = 8;  // from a package's bin or dist folder up past node_modules
  const auto found = lookPath({command});
  if (found.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::path dir = std::filesystem::canonical(found.front(), error).parent_path();
  if (error) return std::nullopt;
  for (int depth = 0; depth < kDepth && !dir.empty(); ++depth) {
    if (const std::string candidate = (dir / relative).string(); fileExists(candidate)) return candidate;
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

std::vector<std::string> concatPaths(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace velto
