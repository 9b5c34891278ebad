// Hermes Agent: config.yaml edited as a node tree. The relay is the last entry
// of custom_providers (name velto) and the default provider under model.
#include "clients/hermes.hpp"

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/yaml_file.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

Json providerEntry(const Params& p) {
  AgentModels agents = agentModels(p);
  Json models = Json::object();
  for (const auto& model : agents.models) models[model] = Json::object();
  Json entry = {{"api_key", p.Key},
                {"api_mode", "chat_completions"},
                {"base_url", p.openaiBase()},
                {"model", agents.primary},
                {"name", "velto"}};
  entry["models"] = std::move(models);  // an initializer list would copy every model
  return entry;
}

YamlFileRules hermesRules() {
  return {"Hermes config.yaml 不是合法 YAML", YamlKind::Mapping, "Hermes config.yaml 根节点必须是映射"};
}

bool isRelayProvider(const YamlNodePtr& item) {
  return item && item->kind == YamlKind::Mapping && yamlMapGet(item, "name") == "velto";
}

std::vector<std::string> hermesPaths(const std::string& home) { return {hermesConfigPath(home)}; }

std::vector<std::string> hermesDetect(const std::string& home) {
  return concatPaths({exists({hermesConfigPath(home)}), lookPath({"hermes"})});
}

bool hermesManaged(const std::string& home) {
  auto text = readFile(hermesConfigPath(home));
  return text && text->find("name: velto") != std::string::npos;
}

// model.provider names the custom provider; model.default is the model.
Result<clientConnection> hermesConnection(const std::string& home) {
  const std::string label = "Hermes config.yaml";
  auto root = readConfigYAML(hermesConfigPath(home), label);
  if (!root) return std::unexpected(root.error());
  if (jsonText(*root, "model/provider") != "velto") return defaultElsewhere(label);
  Json provider;
  if (const Json& list = member(*root, "custom_providers"); list.is_array())
    for (const Json& entry : list)
      if (memberText(entry, "name") == "velto") provider = entry;
  std::string model = jsonText(*root, "model/default");
  if (model.empty()) model = memberText(provider, "model");
  return completeConnection(connectionFor(protocolOf(memberText(provider, "api_mode")),
                                          memberText(provider, "base_url"), memberText(provider, "api_key"), model),
                            label);
}

}  // namespace

std::string hermesConfigPath(const std::string& home) {
  std::string dir = envPath("HERMES_HOME");
  if (!dir.empty()) return joinPath(dir, "config.yaml");
  return joinPath(joinPath(home, ".hermes"), "config.yaml");
}

Result<FileMap> buildHermes(const std::string& home, const Params& p) {
  return editYAMLFile(hermesConfigPath(home), hermesRules(), [&](const YamlNodePtr& root) -> Status {
    auto entry = encodeYAML(providerEntry(p));
    if (!entry) return std::unexpected(entry.error());
    YamlNodePtr providers = yamlMapSeq(root, "custom_providers");
    std::erase_if(providers->content, isRelayProvider);
    providers->content.push_back(*entry);

    YamlNodePtr model = yamlMapMap(root, "model");
    yamlMapSetScalar(model, "default", p.Model);
    yamlMapSetScalar(model, "provider", "velto");
    return {};
  });
}

// ---- Detach -------------------------------------------------------------------

namespace {

// The default model is the tool's while the provider still is.
Status stripHermes(const YamlNodePtr& root, const YamlNodePtr& original) {
  if (yamlDropItems(yamlMapNode(root, "custom_providers"), isRelayProvider))
    yamlPruneEmpty(root, original, "custom_providers");
  YamlNodePtr model = yamlMapNode(root, "model");
  if (model && model->kind == YamlKind::Mapping && yamlMapGet(model, "provider") == "velto") {
    YamlNodePtr oldModel = yamlMapNode(original, "model");
    for (const char* key : {"default", "provider"}) yamlRestoreMember(model, oldModel, key);
    yamlPruneEmpty(root, original, "model");
  }
  return {};
}

Result<DetachPlan> detachHermes(const std::string& home, const FileMap& original) {
  return runDetach({detachYAMLFile(hermesConfigPath(home), original, hermesRules(), stripHermes)});
}

}  // namespace

Client hermesClient() {
  Client c{"hermes", "Hermes Agent", "CLI", hermesPaths, hermesDetect, hermesManaged, buildHermes};
  c.Detach = detachHermes;
  c.Connection = hermesConnection;
  c.Overrides = {{"HERMES_HOME", true}};
  return c;
}

}  // namespace velto
