// ZCode: provider_config.json (schemaVersion 1) with the relay's provider rule,
// its place in the provider order, the default selection and model rules that
// are edited in place so the user's own settings on them survive.
#include "clients/zcode.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kProvider = "velto";
constexpr int64_t kMediaContext = 1000000;

std::string zcodeDir(const std::string& home) { return joinPath(home, ".zcode"); }

std::vector<std::string> zcodePaths(const std::string& home) { return {zcodeProviderPath(home)}; }

std::vector<std::string> detectZCode(const std::string& home) {
  return concatPaths({exists({zcodeDir(home)}), lookPath({"zcode"}), bundleEvidence("zcode")});
}

bool isRelayRule(const Json& rule) {
  if (!rule.is_object()) return false;
  auto id = rule.find("providerId");
  return id != rule.end() && *id == kProvider;
}

bool zcodeManaged(const std::string& home) {
  auto root = readJSON(zcodeProviderPath(home));
  if (!root) return false;
  auto rules = jsonPointer(*root, "config/providerConfigRules/providerRules");
  return rules && rules->is_array() && std::ranges::any_of(*rules, isRelayRule);
}

Json relayProviderRule(const Params& p, const std::vector<std::string>& models) {
  return {{"providerId", kProvider},
          {"providerName", "Velto"},
          {"enabled", true},
          {"config",
           {{"group", "standard-personal"},
            {"access", {{"type", "api-key"}, {"apiKey", p.Key}}},
            {"api", {{"type", "openai-chat-completions"}, {"baseUrl", p.openaiBase()}}},
            {"personalModelIds", toAnySlice(models)},
            {"modelOrder", toAnySlice(models)}}}};
}

// The first relay rule of each model, by model id.
std::unordered_map<std::string, size_t> relayModelRules(const Json& rules) {
  std::unordered_map<std::string, size_t> byModel;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!isRelayRule(rules[i])) continue;
    auto id = rules[i].find("modelId");
    if (id != rules[i].end() && id->is_string()) byModel.emplace(id->get<std::string>(), i);
  }
  return byModel;
}

Json& relayModelRule(Json& rules, std::unordered_map<std::string, size_t>& byModel, const std::string& model) {
  auto [at, added] = byModel.emplace(model, rules.size());
  if (added) rules.push_back({{"providerId", kProvider}, {"modelId", model}});
  return rules[at->second];
}

void refreshModelRule(Json& rule, const catalogItem& item) {
  Json& properties = ensureObject(rule, {"config", "properties"});
  Json& format = ensureObject(properties, {"inputFormat"});
  format["supportsText"] = true;
  if (item.SupportsImages) format["supportsImage"] = *item.SupportsImages;
  if (item.SupportsVideo) format["supportsVideo"] = *item.SupportsVideo;
  if (item.IsMedia()) properties["contextWindow"] = kMediaContext;
  else if (intOf(item.ContextLength) > 0) properties["contextWindow"] = *item.ContextLength;

  Json& specs = ensureObject(rule, {"config", "optionSpecs"});
  if (auto levels = zcodeReasoningLevels(item); !levels.empty())
    ensureObject(specs, {"reasoningLevel"})["values"] = toAnySlice(levels);
  if (int64_t cap = item.OutCap(); cap > 0) ensureObject(specs, {"maxOutputTokens"})["max"] = cap;
}

// The default model selection on the relay's provider rule.
Result<clientConnection> zcodeConnection(const std::string& home) {
  const std::string label = "ZCode provider_config.json";
  auto root = readConfigJSON(zcodeProviderPath(home), label);
  if (!root) return std::unexpected(root.error());
  if (jsonText(*root, "config/defaultModelSelection/providerId") != kProvider) return defaultElsewhere(label);
  Json rule;
  if (auto rules = jsonPointer(*root, "config/providerConfigRules/providerRules"); rules && rules->is_array())
    for (const Json& candidate : *rules)
      if (isRelayRule(candidate)) rule = candidate;
  return completeConnection(connectionFor(protocolOf(jsonText(rule, "config/api/type")),
                                          jsonText(rule, "config/api/baseUrl"), jsonText(rule, "config/access/apiKey"),
                                          jsonText(*root, "config/defaultModelSelection/modelId")),
                            label);
}

}  // namespace

std::string zcodeProviderPath(const std::string& home) {
  return joinPath(joinPath(zcodeDir(home), "v2"), "provider_config.json");
}

std::vector<std::string> zcodeReasoningLevels(const catalogItem& item) {
  const bool only = item.OnlyReasoning.value_or(false);
  std::vector<std::string> levels;
  for (const std::string& effort : item.ReasoningEfforts)
    if (!only || (effort != "none" && effort != "disabled")) levels.push_back(effort);
  if (!levels.empty()) return levels;
  if (only) return {"high"};
  if (item.SupportsReasoning) return {*item.SupportsReasoning ? "high" : "none"};
  if (item.IsMedia()) return {"none"};
  return {};
}

Json zcodeProviderRules(const Json& oldRules, Json newRule) {
  Json kept = Json::array();
  std::optional<size_t> place;
  if (oldRules.is_array()) {
    for (size_t i = 0; i < oldRules.size(); ++i) {
      if (isRelayRule(oldRules[i])) place = i;
      else kept.push_back(oldRules[i]);
    }
  }
  const size_t at = std::min(place.value_or(kept.size()), kept.size());
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::move(newRule));
  return kept;
}

void applyZCodeModelRules(Json& config, const Params& p) {
  Json& ruleSet = ensureObject(config, {"modelConfigRules"});
  // Moved out and put back below: the rules are edited, never copied.
  Json rules = ruleSet.contains("providerModelRules") && ruleSet["providerModelRules"].is_array()
                   ? std::move(ruleSet["providerModelRules"])
                   : Json::array();
  auto byModel = relayModelRules(rules);
  for (const std::string& model : orderedModels(p.Model, p.Models)) {
    const catalogItem* item = p.itemOf(model);
    if (item) refreshModelRule(relayModelRule(rules, byModel, model), *item);
  }
  ruleSet["providerModelRules"] = std::move(rules);
}

Result<FileMap> buildZCode(const std::string& home, const Params& p) {
  const std::string path = zcodeProviderPath(home);
  auto root = parseJSONObject(readText(path), "ZCode provider_config.json");
  if (!root) return std::unexpected(root.error());
  if (auto version = root->find("schemaVersion"); version != root->end() && version->is_number() &&
                                                 version->get<double>() != 1.0)
    return fail("ZCode provider_config.json 的 schemaVersion 不受支持");
  (*root)["schemaVersion"] = 1;

  Json& config = ensureObject(*root, {"config"});
  Json& providerRules = ensureObject(config, {"providerConfigRules"});
  const std::vector<std::string> models = orderedModels(p.Model, p.Models);
  // Moved, not copied: the old rules hold every model of the last write, and
  // they are replaced right after.
  Json oldRules = providerRules.contains("providerRules") ? std::move(providerRules["providerRules"]) : Json();
  providerRules["providerRules"] = zcodeProviderRules(oldRules, relayProviderRule(p, models));

  if (auto order = config.find("providerOrder"); order != config.end() && order->is_array() &&
                                                 std::ranges::find(*order, Json(kProvider)) == order->end())
    order->push_back(kProvider);
  config["defaultModelSelection"] = {{"providerId", kProvider}, {"modelId", p.Model}};
  applyZCodeModelRules(config, p);
  return filesOf(NewFile{path, renderJSON(*root)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

// The relay's provider rule, or the default selection on it.
bool holdsRelay(const Json& root) {
  const Json* rules = memberAt(&root, {"config", "providerConfigRules", "providerRules"});
  return (rules && rules->is_array() && std::ranges::any_of(*rules, isRelayRule)) ||
         jsonText(root, "config/defaultModelSelection/providerId") == kProvider;
}

void stripZCode(Json& root, const Json* original) {
  if (!holdsRelay(root)) return;
  const Json* oldConfig = memberOf(original, "config");
  if (Json* config = objectAt(root, {"config"})) {
    if (Json* rules = objectAt(*config, {"providerConfigRules"}))
      stripListMember(*rules, memberOf(oldConfig, "providerConfigRules"), "providerRules", isRelayRule);
    if (Json* rules = objectAt(*config, {"modelConfigRules"}))
      stripListMember(*rules, memberOf(oldConfig, "modelConfigRules"), "providerModelRules", isRelayRule);
    stripListMember(*config, oldConfig, "providerOrder", isText(kProvider));
    if (Json* selection = objectAt(*config, {"defaultModelSelection"});
        selection && memberText(*selection, "providerId") == kProvider)
      restoreMember(*config, oldConfig, "defaultModelSelection");
  }
  for (const char* key : {"providerConfigRules", "modelConfigRules"}) pruneEmpty(root, original, {"config", key});
  restoreMember(root, original, "schemaVersion");
}

Result<DetachPlan> detachZCode(const std::string& home, const FileMap& original) {
  return runDetach({detachJSONFile(zcodeProviderPath(home), original, {"ZCode provider_config.json"}, stripZCode)});
}

}  // namespace

Client zcodeClient() {
  Client c{"zcode", "ZCode", "桌面端", zcodePaths, detectZCode, zcodeManaged, buildZCode};
  c.Detach = detachZCode;
  c.Connection = zcodeConnection;
  return c;
}

}  // namespace velto
