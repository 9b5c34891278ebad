// OpenClaw: openclaw.json with the relay under models.providers.velto, the
// agents' primary model on it and one agents.defaults.models member per relay
// model. Comments move to the top of the file.
#include "clients/openclaw.hpp"

#include <algorithm>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/openclaw_policy.hpp"
#include "clients/provider_keys.hpp"
#include "clients/registry.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr std::string_view kRefPrefix = "velto/";

std::string openclawDir(const std::string& home) { return joinPath(home, ".openclaw"); }

std::vector<std::string> openclawPaths(const std::string& home) { return {openclawConfigPath(home)}; }

std::vector<std::string> detectOpenClaw(const std::string& home) {
  return concatPaths({exists({openclawDir(home)}), lookPath({"openclaw"})});
}

bool openclawManaged(const std::string& home) {
  return managedByBaseOrProvider(openclawConfigPath(home), {"models/providers/velto"});
}

// Drops every earlier relay member, then lists the chosen relay models (empty settings).
void setAgentModels(Json& agentModelsObject, const std::vector<std::string>& models) {
  for (auto it = agentModelsObject.begin(); it != agentModelsObject.end();) {
    if (it.key().starts_with(kRefPrefix)) it = agentModelsObject.erase(it);
    else ++it;
  }
  for (const std::string& model : models) agentModelsObject[std::string(kRefPrefix) + model] = Json::object();
}

// A path as OpenClaw takes it from a variable: a leading ~ is `base`, a
// relative path (relative to where it starts) is taken under the home.
std::string openclawUserPath(const std::string& value, const std::string& base, const std::string& home) {
  const std::string expanded = expandTilde(value, base);
  return isAbsolutePath(expanded) ? expanded : joinPath(home, expanded);
}

// The existing one of a state directory's config files, else openclaw.json there.
std::string configIn(const std::string& stateDir) {
  const std::string current = joinPath(stateDir, "openclaw.json");
  const std::string legacy = joinPath(stateDir, "clawdbot.json");
  return !fileExists(current) && fileExists(legacy) ? legacy : current;
}

// The config file OpenClaw itself reads: OPENCLAW_CONFIG_PATH, else the one in
// OPENCLAW_STATE_DIR, else the one in .openclaw (or the older .clawdbot) under
// OPENCLAW_HOME or its own idea of the home: HOME before the system's, on
// Windows too.
std::string openclawReadPath(const std::string& home) {
  std::string osHome = envPath("HOME");
  if (osHome.empty()) osHome = home;
  std::string base = envPath("OPENCLAW_HOME");
  base = base.empty() ? osHome : openclawUserPath(base, osHome, home);
  if (std::string path = envPath("OPENCLAW_CONFIG_PATH"); !path.empty()) return openclawUserPath(path, base, home);
  if (std::string dir = envPath("OPENCLAW_STATE_DIR"); !dir.empty()) return configIn(openclawUserPath(dir, base, home));
  const std::string current = joinPath(base, ".openclaw");
  const std::string legacy = joinPath(base, ".clawdbot");
  return configIn(!fileExists(current) && fileExists(legacy) ? legacy : current);
}

// The agents' primary model ("velto/<id>", or the model object's primary) on the relay provider.
Result<clientConnection> openclawConnection(const std::string& home) {
  const std::string label = "OpenClaw openclaw.json";
  auto root = readConfigJSON(openclawReadPath(home), label);
  if (!root) return std::unexpected(root.error());
  std::string primary = jsonText(*root, "agents/defaults/model/primary");
  if (primary.empty()) primary = jsonText(*root, "agents/defaults/model");
  const std::string model = relayModelOf(primary);
  if (model.empty()) return defaultElsewhere(label);
  auto provider = jsonPointer(*root, "models/providers/velto").value_or(Json());
  return completeConnection(connectionFor(protocolOf(memberText(provider, "api")), memberText(provider, "baseUrl"),
                                          memberText(provider, "apiKey"), model),
                            label);
}

}  // namespace

std::string openclawConfigPath(const std::string& home) { return joinPath(openclawDir(home), "openclaw.json"); }

Json openclawModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"id", model}, {"name", model}};
  const catalogItem* item = p.itemOf(model);
  if (!item) return entry;
  if (int64_t context = intOf(item->ContextLength); context > 0) entry["contextWindow"] = context;
  if (int64_t cap = item->OutCap(); cap > 0) entry["maxTokens"] = cap;
  Json input = Json::array({"text"});
  if (item->SupportsImages.value_or(false)) input.push_back("image");
  entry["input"] = std::move(input);
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  return entry;
}

Result<FileMap> buildOpenClaw(const std::string& home, const Params& p) {
  const std::string path = openclawConfigPath(home);
  const std::string oldText = readText(path);
  auto root = parseJSONObject(oldText, "OpenClaw openclaw.json");
  if (!root) return std::unexpected(root.error());

  Json& models = ensureObject(*root, {"models"});
  if (!models.contains("mode")) models["mode"] = "merge";
  Json& provider = ensureObject(models, {"providers", "velto"});
  provider["baseUrl"] = p.openaiBase();
  provider["apiKey"] = p.Key;
  provider["api"] = "openai-completions";

  const AgentModels agents = agentModels(p);
  Json entries = Json::array();
  for (const std::string& model : agents.models) entries.push_back(openclawModelEntry(model, p));
  provider["models"] = std::move(entries);

  Json& defaults = ensureObject(*root, {"agents", "defaults"});
  ensureObject(defaults, {"model"})["primary"] = std::string(kRefPrefix) + agents.primary;
  setAgentModels(ensureObject(defaults, {"models"}), agents.models);
  if (policyExcludes(defaults, agents.primary))
    defaults["modelPolicy"]["allow"].push_back(std::string(kRefPrefix) + "*");
  return filesOf(NewFile{path, withLeadingComments(oldText, renderJSON(*root))});
}

// ---- Detach -------------------------------------------------------------------

namespace {

// Containers go only where the relay's entries were taken out of them.
void stripOpenClaw(Json& root, const Json* original) {
  Json* providers = objectAt(root, {"models", "providers"});
  if (providers && providers->erase("velto")) {
    // "merge" is set only where the file named no mode, with the relay's provider.
    restoreIfOurs(*objectAt(root, {"models"}), memberOf(original, "models"), "mode", isText("merge"));
    pruneEmpty(root, original, {"models", "providers"});
  }
  const Json* oldDefaults = memberAt(original, {"agents", "defaults"});
  const JsonTest relay = startsWith(std::string(kRefPrefix));
  if (Json* model = objectAt(root, {"agents", "defaults", "model"});
      model && restoreIfOurs(*model, memberOf(oldDefaults, "model"), "primary", relay))
    pruneEmpty(root, original, {"agents", "defaults", "model"});
  if (Json* models = objectAt(root, {"agents", "defaults", "models"});
      models && eraseMembers(*models, [](const std::string& key) { return key.starts_with(kRefPrefix); }))
    pruneEmpty(root, original, {"agents", "defaults", "models"});
  if (Json* policy = objectAt(root, {"agents", "defaults", "modelPolicy"}))
    stripListMember(*policy, memberOf(oldDefaults, "modelPolicy"), "allow", relay);
}

Result<DetachPlan> detachOpenClaw(const std::string& home, const FileMap& original) {
  const JsonFileRules rules{.label = "OpenClaw openclaw.json", .keepsComments = true};
  return runDetach({detachJSONFile(openclawConfigPath(home), original, rules, stripOpenClaw)});
}

}  // namespace

Client openclawClient() {
  Client c{"openclaw", "OpenClaw", "CLI", openclawPaths, detectOpenClaw, openclawManaged, buildOpenClaw};
  c.Detach = detachOpenClaw;
  c.Connection = openclawConnection;
  c.Overrides = {{"OPENCLAW_CONFIG_PATH", true}, {"OPENCLAW_STATE_DIR", true}, {"OPENCLAW_HOME", true}};
  c.ReadPaths = [](const std::string& home) { return std::vector<std::string>{openclawReadPath(home)}; };
  c.Reads = allProviderKeyVariables();
  c.Remarks = [](const std::string& home) { return openclawRemarks(openclawReadPath(home)); };
  return c;
}

}  // namespace velto
