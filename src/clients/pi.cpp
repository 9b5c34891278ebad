// Pi: the provider "velto" in models.json, and settings.json's default
// provider and model, both in the Pi agent directory.
#include "clients/pi.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <utility>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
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

// settings.json's default provider and model on models.json's relay provider.
Result<clientConnection> piConnection(const std::string& home) {
  auto settings = readConfigJSON(settingsPath(home), "Pi settings.json");
  if (!settings) return std::unexpected(settings.error());
  if (memberText(*settings, "defaultProvider") != "velto") return defaultElsewhere("Pi settings.json");
  const std::string label = "Pi models.json";
  auto models = readConfigJSON(modelsPath(home), label);
  if (!models) return std::unexpected(models.error());
  const Json& provider = member(member(*models, "providers"), "velto");
  return completeConnection(connectionFor(protocolOf(memberText(provider, "api")), memberText(provider, "baseUrl"),
                                          memberText(provider, "apiKey"), memberText(*settings, "defaultModel")),
                            label);
}

// One enabledModels pattern against the relay model, as Pi matches it: an
// optional ":<thinking level>" suffix, then either a glob (* ? [...], no case)
// over "velto/<id>" or "<id>", or an exact reference of either form.
bool piPatternMatches(std::string pattern, const std::string& model) {
  static constexpr std::array<std::string_view, 6> kLevels = {"off", "minimal", "low", "medium", "high", "xhigh"};
  if (size_t colon = pattern.rfind(':');
      colon != std::string::npos &&
      std::find(kLevels.begin(), kLevels.end(), std::string_view(pattern).substr(colon + 1)) != kLevels.end())
    pattern.resize(colon);
  const std::string full = "velto/" + model;
  if (pattern.find_first_of("*?[") != std::string::npos) {
    constexpr int flags = FNM_PATHNAME | FNM_CASEFOLD;
    return fnmatch(pattern.c_str(), full.c_str(), flags) == 0 || fnmatch(pattern.c_str(), model.c_str(), flags) == 0;
  }
  const std::string wanted = asciiLower(trimSpace(pattern));
  return wanted == asciiLower(full) || wanted == asciiLower(model);
}

bool piEnables(const Json& patterns, const std::string& model) {
  return std::ranges::any_of(
      patterns, [&](const Json& p) { return p.is_string() && piPatternMatches(p.get<std::string>(), model); });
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

std::vector<std::string> piWarnings(const std::string& home) {
  auto settings = readJSON(settingsPath(home));
  if (!settings || !piManaged(home)) return {};
  auto provider = jsonPointer(*settings, "defaultProvider");
  auto model = jsonPointer(*settings, "defaultModel");
  if (!provider || *provider != "velto" || !model || !model->is_string()) return {};
  if (!piScopeExcludes(*settings, model->get<std::string>())) return {};
  return {"Pi 的 settings.json 里 enabledModels 不含中转站的默认模型：Pi 会改用列表里的模型，不走这里写入的默认模型"};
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
  c.Warnings = piWarnings;
  return c;
}

}  // namespace velto
