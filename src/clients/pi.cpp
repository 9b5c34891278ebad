// Pi: the provider "velto" in models.json, and settings.json's default
// provider and model, both in the Pi agent directory.
#include "clients/pi.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/pi_scope.hpp"
#include "clients/registry.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

std::string modelsPath(const std::string& home) { return joinPath(piHome(home), "models.json"); }
std::string settingsPath(const std::string& home) { return joinPath(piHome(home), "settings.json"); }

std::vector<std::string> piPaths(const std::string& home) { return {modelsPath(home), settingsPath(home)}; }

std::vector<std::string> detectPi(const std::string& home) {
  return concatPaths({exists({piHome(home)}), lookPath({"pi"})});
}

bool piManaged(const std::string& home) {
  auto root = readJSON(modelsPath(home));
  return root && jsonPointer(*root, "providers/velto").has_value();
}

std::string authPath(const std::string& home) { return joinPath(piHome(home), "auth.json"); }

std::vector<std::string> piReadPaths(const std::string& home) {
  return {modelsPath(home), settingsPath(home), authPath(home)};
}

// The model Pi starts on, and how it came to it.
struct piStart {
  piModel model;             // the saved default unless enabledModels moved Pi off it
  bool scoped = false;       // enabledModels has patterns
  bool matchedNone = false;  // ... and none selects a model Pi can use
  bool unsure = false;       // providers with credentials whose models could not be read
};

// models.json's providers' models that Pi can use: those with a key there or credentials.
std::vector<piModel> customModels(const Json& models, const std::vector<std::string>& credentialed) {
  std::vector<piModel> out;
  for (const auto& [provider, entry] : member(models, "providers").items()) {
    const bool usable = !memberText(entry, "apiKey").empty() || std::ranges::find(credentialed, provider) != credentialed.end();
    const Json& list = member(entry, "models");
    if (!usable || !list.is_array()) continue;
    for (const auto& m : list)
      if (std::string id = memberText(m, "id"); !id.empty()) {
        std::string name = memberText(m, "name");
        out.push_back({provider, id, name.empty() ? id : name});
      }
  }
  return out;
}

piStart piStartingModel(const Json& settings, const Json& models, const Json& auth) {
  piStart start{{memberText(settings, "defaultProvider"), memberText(settings, "defaultModel"), ""}};
  std::vector<std::string> patterns;
  if (const Json& list = member(settings, "enabledModels"); list.is_array())
    for (const auto& p : list)
      if (p.is_string()) patterns.push_back(p.get<std::string>());
  if (patterns.empty()) return start;
  start.scoped = true;
  const auto credentialed = piCredentialedProviders(auth);
  std::vector<piModel> available;
  const bool builtInsNeeded = std::ranges::any_of(credentialed, [&](const std::string& p) {
    return !member(member(models, "providers"), p).is_object();
  });
  if (builtInsNeeded) {
    if (auto builtIns = piBuiltInModels()) {
      for (auto& m : *builtIns)
        if (std::ranges::find(credentialed, m.Provider) != credentialed.end()) available.push_back(std::move(m));
    } else {
      start.unsure = true;
    }
  }
  const auto custom = customModels(models, credentialed);
  available.insert(available.end(), custom.begin(), custom.end());
  const auto scope = piScope(patterns, available);
  start.matchedNone = scope.empty();
  const bool keepsDefault = std::ranges::any_of(
      scope, [&](const piModel& m) { return m.Provider == start.model.Provider && m.ID == start.model.ID; });
  if (!scope.empty() && !keepsDefault) start.model = scope.front();
  if (keepsDefault) start.unsure = false;  // the saved default wins wherever it stands in the scope
  return start;
}

struct piFiles {
  Json settings, models, auth;
};

// settings.json must be there; a models.json or auth.json that cannot be read holds nothing.
Result<piFiles> readPiFiles(const std::string& home) {
  auto settings = readConfigJSON(settingsPath(home), "Pi settings.json");
  if (!settings) return std::unexpected(settings.error());
  return piFiles{*settings, readJSON(modelsPath(home)).value_or(Json::object()),
                 readJSON(authPath(home)).value_or(Json::object())};
}

// The key Pi sends to the relay: auth.json's key for it, else models.json's.
std::string relayKey(const piFiles& files) {
  const Json& stored = member(files.auth, "velto");
  if (memberText(stored, "type") == "api_key") return piConfigValue(memberText(stored, "key"));
  return piConfigValue(jsonText(files.models, "providers/velto/apiKey"));
}

// The model Pi starts on, when it is one of models.json's relay models.
Result<clientConnection> piConnection(const std::string& home) {
  auto files = readPiFiles(home);
  if (!files) return std::unexpected(files.error());
  const piStart start = piStartingModel(files->settings, files->models, files->auth);
  if (start.model.Provider != "velto") {
    if (!start.scoped || memberText(files->settings, "defaultProvider") != "velto")
      return defaultElsewhere("Pi settings.json");
    return fail("Pi 会改用 " + start.model.Provider + "/" + start.model.ID + "（settings.json 的 enabledModels），不走中转站");
  }
  const std::string label = "Pi models.json";
  if (auto models = readConfigJSON(modelsPath(home), label); !models) return std::unexpected(models.error());
  const Json& provider = member(member(files->models, "providers"), "velto");
  return completeConnection(connectionFor(protocolOf(memberText(provider, "api")), memberText(provider, "baseUrl"),
                                          relayKey(*files), start.model.ID),
                            label);
}

// Whether one of the patterns selects the relay model, as Pi matches them.
bool piEnables(const Json& patterns, const std::string& model) {
  const std::vector<piModel> relay = {{"velto", model, model}};
  return std::ranges::any_of(
      patterns, [&](const Json& p) { return p.is_string() && !piScope({p.get<std::string>()}, relay).empty(); });
}

// A non-empty enabledModels list scopes Pi to the models it matches, and Pi
// starts on the first of them when its default is not among them.
bool piScopeExcludes(const Json& settings, const std::string& model) {
  auto it = settings.find("enabledModels");
  return it != settings.end() && it->is_array() && !it->empty() && !piEnables(*it, model);
}

void enableRelayModels(Json& settings, const AgentModels& agents) {
  if (!piScopeExcludes(settings, agents.primary)) return;
  Json& patterns = settings["enabledModels"];
  for (const auto& model : agents.models)
    if (!piEnables(patterns, model)) patterns.push_back("velto/" + model);
}

// enabledModels moves Pi off the relay's default only when a pattern selects
// a model Pi can use and the default is not among the selected.
clientRemarks piRemarks(const std::string& home) {
  clientRemarks out;
  auto files = readPiFiles(home);
  if (!files || !piManaged(home) || memberText(files->settings, "defaultProvider") != "velto") return out;
  const piStart start = piStartingModel(files->settings, files->models, files->auth);
  if (!start.scoped) return out;
  const std::string head = "Pi 的 settings.json 里有 enabledModels：";
  const std::string picked = start.model.Provider + "/" + start.model.ID;
  if (start.unsure)
    out.add({head + "有服务商的凭据，但找不到 Pi 自带的模型清单，无法确定 Pi 会不会改用那家的模型", false});
  else if (start.matchedNone)
    out.add({head + "它没有选中 Pi 能用的模型，Pi 仍用默认模型 velto/" + memberText(files->settings, "defaultModel"), false});
  else if (start.model.Provider == "velto" && start.model.ID != memberText(files->settings, "defaultModel"))
    out.add({head + "它不含默认模型，Pi 会先用 " + picked + "（仍走中转站），测试也用它", false});
  else if (start.model.Provider != "velto")
    out.add({head + "它选中了 " + picked + "，Pi 有 " + start.model.Provider + " 的凭据，会改用它，不走这里写入的中转站"});
  return out;
}

}  // namespace

std::string piHome(const std::string& home) {
  std::string dir = envPath("PI_CODING_AGENT_DIR");
  return dir.empty() ? joinPath(joinPath(home, ".pi"), "agent") : dir;
}

Json piModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"id", model}, {"name", model}};
  const catalogItem* item = p.itemOf(model);
  if (!item) return entry;
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  if (item->SupportsImages.value_or(false)) entry["input"] = Json::array({"text", "image"});
  if (int64_t context = intOf(item->ContextLength); context > 0) entry["contextWindow"] = context;
  if (int64_t cap = item->OutCap(); cap > 0) entry["maxTokens"] = cap;
  return entry;
}

Result<FileMap> buildPi(const std::string& home, const Params& p) {
  auto models = parseJSONObject(readText(modelsPath(home)), "Pi models.json");
  if (!models) return std::unexpected(models.error());
  auto settings = parseJSONObject(readText(settingsPath(home)), "Pi settings.json");
  if (!settings) return std::unexpected(settings.error());

  Json& providers = ensureObject(*models, {"providers"});
  // Moved out and put back below, with its old model list replaced.
  Json provider =
      providers.contains("velto") && providers["velto"].is_object() ? std::move(providers["velto"]) : Json::object();
  provider["name"] = "Velto 中转站";
  provider["baseUrl"] = p.openaiBase();
  provider["api"] = "openai-completions";
  provider["apiKey"] = p.Key;
  const AgentModels agents = agentModels(p);
  Json entries = Json::array();
  for (const auto& model : agents.models) entries.push_back(piModelEntry(model, p));
  provider["models"] = std::move(entries);
  providers["velto"] = std::move(provider);

  (*settings)["defaultProvider"] = "velto";
  (*settings)["defaultModel"] = agents.primary;
  enableRelayModels(*settings, agents);
  return filesOf(NewFile{modelsPath(home), renderJSON(*models)}, NewFile{settingsPath(home), renderJSON(*settings)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

void stripModels(Json& models, const Json* original) {
  if (Json* providers = objectAt(models, {"providers"}); providers && providers->erase("velto"))
    pruneEmpty(models, original, {"providers"});
}

// The default model is the tool's while the default provider still is.
void stripSettings(Json& settings, const Json* original) {
  if (memberText(settings, "defaultProvider") == "velto")
    for (const char* key : {"defaultProvider", "defaultModel"}) restoreMember(settings, original, key);
  stripListMember(settings, original, "enabledModels", startsWith("velto/"));
}

Result<DetachPlan> detachPi(const std::string& home, const FileMap& original) {
  return runDetach({detachJSONFile(modelsPath(home), original, {"Pi models.json"}, stripModels),
                    detachJSONFile(settingsPath(home), original, {"Pi settings.json"}, stripSettings)});
}

}  // namespace

Client piClient() {
  Client c{"pi", "Pi", "CLI", piPaths, detectPi, piManaged, buildPi};
  c.Detach = detachPi;
  c.Connection = piConnection;
  c.Overrides = {{"PI_CODING_AGENT_DIR", true}};
  c.Reads = piKeyVariables();
  c.ReadPaths = piReadPaths;
  c.Remarks = piRemarks;
  return c;
}

}  // namespace velto
