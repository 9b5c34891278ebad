// Antigravity CLI: settings.json gets one prefixed custom model per agent
// model; velto-connection.json records the relay address, key and model.
#include "clients/antigravity.hpp"

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

std::string settingsPath(const std::string& home) { return joinPath(antigravityDir(home), "settings.json"); }

std::string connectionPath(const std::string& home) {
  return joinPath(antigravityDir(home), "velto-connection.json");
}

std::vector<std::string> antigravityPaths(const std::string& home) {
  return {settingsPath(home), connectionPath(home)};
}

std::vector<std::string> detectAntigravity(const std::string& home) {
  // Where the standalone installer puts agy (%LOCALAPPDATA%\agy\bin on Windows).
  const std::string agyExe = joinPath(localAppDataDir(home), "agy/bin/agy.exe");
  return concatPaths({exists({antigravityDir(home), agyExe}), lookPath({"agy"}), bundleEvidence("antigravity")});
}

bool antigravityManaged(const std::string& home) {
  auto connection = readJSON(connectionPath(home));
  if (!connection) return false;
  auto provider = connection->find("provider");
  return provider != connection->end() && *provider == "velto";
}

void setCustomModels(Json& customModels, const std::vector<std::string>& models) {
  for (auto it = customModels.begin(); it != customModels.end();) {
    if (it.key().starts_with(kAntigravityPrefix)) it = customModels.erase(it);
    else ++it;
  }
  for (const std::string& model : models) customModels[kAntigravityPrefix + model] = {{"modelName", model}};
}

// The connection file records the relay root, the key and the model; the
// relay's Anthropic-compatible side takes the key as x-api-key there.
Result<clientConnection> antigravityConnection(const std::string& home) {
  const std::string label = "Antigravity velto-connection.json";
  auto connection = readConfigJSON(connectionPath(home), label);
  if (!connection) return std::unexpected(connection.error());
  return completeConnection(anthropicConnection(memberText(*connection, "baseUrl"), memberText(*connection, "apiKey"),
                                                memberText(*connection, "model"), true),
                            label);
}

}  // namespace

std::string antigravityDir(const std::string& home) { return joinPath(joinPath(home, ".gemini"), "antigravity-cli"); }

Result<FileMap> buildAntigravity(const std::string& home, const Params& p) {
  auto settings = parseJSONObject(readText(settingsPath(home)), "Antigravity settings.json");
  if (!settings) return std::unexpected(settings.error());
  const AgentModels agents = agentModels(p);
  setCustomModels(ensureObject(*settings, {"customModelsConfig", "customModels"}), agents.models);
  (*settings)["modelProvider"] = "gemini";

  const Json connection = {{"provider", "velto"}, {"baseUrl", p.Base}, {"apiKey", p.Key}, {"model", agents.primary}};
  return FileMap{{settingsPath(home), renderJSON(*settings)}, {connectionPath(home), renderJSON(connection)}};
}

// ---- Detach -------------------------------------------------------------------

namespace {

// The write chose the "gemini" provider, under which the custom models show;
// it is the relay's while the connection file is there.
void stripSettings(Json& settings, const Json* original, bool relay) {
  if (Json* models = objectAt(settings, {"customModelsConfig", "customModels"});
      models && eraseMembers(*models, [](const std::string& name) { return name.starts_with(kAntigravityPrefix); }))
    pruneEmpty(settings, original, {"customModelsConfig", "customModels"});
  if (relay) restoreIfOurs(settings, original, "modelProvider", isText("gemini"));
}

Result<DetachPlan> detachAntigravity(const std::string& home, const FileMap& original) {
  const bool relay = !pathMissing(connectionPath(home));
  return runDetach({detachJSONFile(settingsPath(home), original, {"Antigravity settings.json"},
                                   [relay](Json& settings, const Json* old) { stripSettings(settings, old, relay); }),
                    removeMarkedFile(connectionPath(home))});
}

}  // namespace

Client antigravityClient() {
  Client c{"antigravity", "Antigravity CLI", "CLI", antigravityPaths, detectAntigravity, antigravityManaged,
           buildAntigravity};
  c.Detach = detachAntigravity;
  c.Connection = antigravityConnection;
  return c;
}

}  // namespace velto
