// Claude Desktop: claude_desktop_config.json in the normal and the 3p data
// directory, and the relay's gateway configuration in the 3p configuration library.
#include "clients/claude_desktop.hpp"

#include <algorithm>
#include <set>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kConfigFile = "claude_desktop_config.json";

// The application-data folders the app reads, in order: for the packaged
// (MSIX) app the copies in its package container come first; local holds the
// machine's part (the 3p configuration library), which is the same folder as
// the roaming one except on Windows.
std::vector<std::string> supportDirs(const std::string& home, bool local) {
  std::vector<std::string> dirs;
  const char* cache = local ? "LocalCache/Local" : "LocalCache/Roaming";
  if (auto package = claudeDesktopPackage(home)) dirs.push_back(joinPath(*package, cache));
  dirs.push_back(local ? localAppDataDir(home) : appSupportDir(home));
  return dirs;
}

// The first of the folders that has the data directory, else where the first
// would have it. The packaged app keeps changing files that were there before
// it and puts new ones in its container.
std::string desktopDataDir(const std::string& home, bool threeP, bool local = false) {
  const std::vector<std::string> dirs = supportDirs(home, local);
  for (const std::string& support : dirs)
    if (std::string dir = claudeDataDir(support, threeP); isDirectory(dir)) return dir;
  return claudeDataDir(dirs.front(), threeP);
}

std::string libraryDir(const std::string& home) {
  return joinPath(desktopDataDir(home, true, true), "configLibrary");
}

std::string indexPath(const std::string& home) { return joinPath(libraryDir(home), "_meta.json"); }

std::string gatewayPath(const std::string& home) {
  return joinPath(libraryDir(home), std::string(kClaudeDesktopEntryID) + ".json");
}

std::vector<std::string> detectClaudeDesktop(const std::string& home) {
  return concatPaths(
      {exists({desktopDataDir(home, false), desktopDataDir(home, true)}), bundleEvidence("claude-desktop")});
}

bool claudeDesktopManaged(const std::string& home) {
  if (auto index = readJSON(indexPath(home))) {
    auto applied = jsonPointer(*index, "appliedId");
    if (applied && *applied == kClaudeDesktopEntryID) return true;
  }
  return managedByBaseOrProvider(gatewayPath(home), {"inferenceGatewayBaseUrl"});
}

Result<Json> readObject(const std::string& path, const std::string& label) {
  return parseJSONObject(readText(path), label);
}

// The gateway configuration in use; another entry applied in the index means
// the application does not talk to the relay.
Result<clientConnection> claudeDesktopConnection(const std::string& home) {
  if (auto index = readJSON(indexPath(home))) {
    const std::string applied = jsonText(*index, "appliedId");
    if (!applied.empty() && applied != kClaudeDesktopEntryID) return defaultElsewhere("Claude Desktop 配置索引");
  }
  const std::string label = "Claude Desktop gateway 配置";
  auto gateway = readConfigJSON(gatewayPath(home), label);
  if (!gateway) return std::unexpected(gateway.error());
  std::string model;
  if (const Json& models = member(*gateway, "inferenceModels"); models.is_array() && !models.empty())
    model = memberText(models.front(), "name");
  const bool apiKeyHeader = asciiLower(jsonText(*gateway, "inferenceGatewayAuthScheme")) == "x-api-key";
  return completeConnection(anthropicConnection(jsonText(*gateway, "inferenceGatewayBaseUrl"),
                                                jsonText(*gateway, "inferenceGatewayApiKey"), model, apiKeyHeader),
                            label);
}

}  // namespace

std::string claudeDataDir(const std::string& supportDir, bool threeP) {
  const std::string fallback = joinPath(supportDir, threeP ? "Claude-3p" : "Claude");
  if (isDirectory(fallback)) return fallback;
  std::vector<std::string> candidates;
  for (const std::string& name : listDir(supportDir)) {
    const std::string lower = asciiLower(name);
    if (!lower.starts_with("claude") || lower.contains("-3p") != threeP) continue;
    const std::string full = joinPath(supportDir, name);
    if (isDirectory(full)) candidates.push_back(full);
  }
  if (candidates.empty()) return fallback;
  return *std::ranges::min_element(candidates);
}

std::optional<std::string> claudeDesktopPackage(const std::string& home) {
  const std::vector<std::string> packages = appPackageDirs(home, "Claude");
  if (packages.empty()) return std::nullopt;
  for (const std::string& package : packages)
    if (isDirectory(joinPath(package, "LocalCache"))) return package;
  return packages.front();
}

std::vector<std::string> claudeDesktopPaths(const std::string& home) {
  return {joinPath(desktopDataDir(home, false), kConfigFile), joinPath(desktopDataDir(home, true), kConfigFile),
          gatewayPath(home), indexPath(home)};
}

Json claudeInferenceModels(const std::vector<std::string>& models) {
  Json list = Json::array();
  std::set<std::string> tiersWithDefault;
  for (const std::string& model : models) {
    Json entry = {{"name", model}};
    if (std::string tier = claudeFamilyTier(model); !tier.empty()) {
      entry["anthropicFamilyTier"] = tier;
      if (tiersWithDefault.insert(tier).second) entry["isFamilyDefault"] = true;
    }
    list.push_back(std::move(entry));
  }
  return list;
}

Json claudeLibraryEntries(const Json& oldEntries) {
  Json entries = Json::array();
  if (oldEntries.is_array()) {
    for (const Json& old : oldEntries) {
      if (!old.is_object()) continue;
      auto id = old.find("id");
      if (id != old.end() && *id == kClaudeDesktopEntryID) continue;
      Json entry = old;
      if (!entry.contains("name") && id != old.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
        entry["name"] = "Configuration " + id->get<std::string>();
      entries.push_back(std::move(entry));
    }
  }
  entries.push_back({{"id", kClaudeDesktopEntryID}, {"name", "Velto"}});
  return entries;
}

Result<FileMap> buildClaudeDesktop(const std::string& home, const Params& p) {
  const std::vector<std::string> paths = claudeDesktopPaths(home);
  FileMap files;
  for (size_t i : {0u, 1u}) {
    auto config = readObject(paths[i], "Claude Desktop 配置");
    if (!config) return std::unexpected(config.error());
    (*config)["deploymentMode"] = "3p";
    files[paths[i]] = renderJSON(*config);
  }

  auto gateway = readObject(paths[2], "Claude Desktop gateway 配置");
  if (!gateway) return std::unexpected(gateway.error());
  (*gateway)["disableDeploymentModeChooser"] = true;
  (*gateway)["inferenceGatewayApiKey"] = p.Key;
  (*gateway)["inferenceGatewayAuthScheme"] = "bearer";
  (*gateway)["inferenceGatewayBaseUrl"] = p.Base;
  (*gateway)["inferenceProvider"] = "gateway";
  (*gateway)["inferenceModels"] = claudeInferenceModels(agentModels(p).models);
  files[paths[2]] = renderJSON(*gateway);

  auto index = readObject(paths[3], "Claude Desktop 配置索引");
  if (!index) return std::unexpected(index.error());
  Json oldEntries = index->contains("entries") ? (*index)["entries"] : Json();
  (*index)["entries"] = claudeLibraryEntries(oldEntries);
  (*index)["appliedId"] = kClaudeDesktopEntryID;
  files[paths[3]] = renderJSON(*index);
  return files;
}

// ---- Detach -------------------------------------------------------------------

namespace {

bool isRelayEntry(const Json& entry) { return memberText(entry, "id") == kClaudeDesktopEntryID; }

// The write named the user's unnamed entries "Configuration <id>"; such a
// name goes again where the original entry of that id had none.
void unnameEntries(Json& entries, const Json* oldEntries) {
  if (!entries.is_array() || !oldEntries || !oldEntries->is_array()) return;
  for (Json& entry : entries) {
    const std::string id = memberText(entry, "id");
    if (id.empty() || memberText(entry, "name") != "Configuration " + id) continue;
    auto old = std::ranges::find_if(*oldEntries, [&](const Json& e) { return memberText(e, "id") == id; });
    if (old != oldEntries->end() && old->is_object() && !old->contains("name")) entry.erase("name");
  }
}

void stripIndex(Json& index, const Json* original) {
  if (index.contains("entries")) unnameEntries(index["entries"], memberOf(original, "entries"));
  stripListMember(index, original, "entries", isRelayEntry, [](const Json& e) { return e.is_object(); });
  restoreIfOurs(index, original, "appliedId", isText(kClaudeDesktopEntryID));
}

// The 3p mode is the relay's while its gateway configuration is there.
Result<DetachPlan> detachClaudeDesktop(const std::string& home, const FileMap& original) {
  const std::vector<std::string> paths = claudeDesktopPaths(home);
  const bool relay = !pathMissing(paths[2]);
  auto mode = [relay](Json& config, const Json* old) {
    if (relay) restoreIfOurs(config, old, "deploymentMode", isText("3p"));
  };
  return runDetach({detachJSONFile(paths[0], original, {"Claude Desktop 配置"}, mode),
                    detachJSONFile(paths[1], original, {"Claude Desktop 配置"}, mode), removeMarkedFile(paths[2]),
                    detachJSONFile(paths[3], original, {"Claude Desktop 配置索引"}, stripIndex)});
}

}  // namespace

Client claudeDesktopClient() {
  Client c{"claude-desktop", "Claude Desktop", "桌面端", claudeDesktopPaths, detectClaudeDesktop,
           claudeDesktopManaged, buildClaudeDesktop};
  c.Detach = detachClaudeDesktop;
  c.Connection = claudeDesktopConnection;
  return c;
}

}  // namespace velto
