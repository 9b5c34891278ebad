// MiniMax Code: config.yaml edited as a node tree; the relay's provider entry
// under custom_provider → velto is the only part the writer owns.
#include "clients/minimax_code.hpp"

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/yaml_file.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

std::string configPath(const std::string& home) { return joinPath(minimaxCodeHome(home), "config.yaml"); }

Json modelEntry(const std::string& model, const catalogItem* item) {
  Json entry = {{"name", model}};
  if (!item) return entry;
  if (item->SupportsReasoning.value_or(false)) entry["reasoning"] = true;
  Json input = Json::array({"text"});
  if (item->SupportsImages.value_or(false)) input.push_back("image");
  entry["modalities"] = {{"input", input}, {"output", Json::array({"text"})}};
  Json limit = Json::object();
  if (item->ContextLength && *item->ContextLength > 0) limit["context"] = *item->ContextLength;
  if (int64_t cap = item->OutCap(); cap > 0) limit["output"] = cap;
  if (!limit.empty()) entry["limit"] = limit;
  return entry;
}

Json providerEntry(const Params& p) {
  Json models = Json::object();
  for (const auto& model : agentModels(p).models) models[model] = modelEntry(model, p.itemOf(model));
  Json entry = {{"api", "openai-completions"},
                {"enabled", true},
                {"kind", "custom"},
                {"name", "Velto 中转站"},
                {"options", {{"apiKey", p.Key}, {"baseURL", p.openaiBase()}}}};
  entry["models"] = std::move(models);  // an initializer list would copy every model
  return entry;
}

YamlFileRules minimaxCodeRules() {
  return {"MiniMax Code config.yaml 不是合法 YAML", YamlKind::Mapping, "MiniMax Code config.yaml 的根必须是映射"};
}

std::vector<std::string> minimaxCodePaths(const std::string& home) { return {configPath(home)}; }

std::vector<std::string> minimaxCodeDetect(const std::string& home) {
  return concatPaths(
      {exists({minimaxCodeHome(home), configPath(home)}), lookPath({"mcode", "mmx"}), bundleEvidence("minimax-code")});
}

bool minimaxCodeFileManaged(const std::string& home) { return minimaxCodeManaged(readText(configPath(home))); }

// The writer sets no default model: the relay provider's first listed model.
Result<clientConnection> minimaxCodeConnection(const std::string& home) {
  const std::string label = "MiniMax Code config.yaml";
  auto root = readConfigYAML(configPath(home), label);
  if (!root) return std::unexpected(root.error());
  const Json& provider = member(member(*root, "custom_provider"), "velto");
  const Json& models = member(provider, "models");
  std::string model;
  if (models.is_object() && !models.empty()) model = models.begin().key();
  return completeConnection(connectionFor(protocolOf(memberText(provider, "api")),
                                          jsonText(provider, "options/baseURL"), jsonText(provider, "options/apiKey"),
                                          model),
                            label);
}

}  // namespace

std::string minimaxCodeHome(const std::string& home) {
  for (const char* var : {"MINIMAX_DATA_DIR", "MAVIS_DATA_DIR"})
    if (std::string dir = envPath(var); !dir.empty()) return dir;
  return joinPath(home, ".minimax");
}

bool minimaxCodeManaged(std::string_view text) {
  return yamlMapNode(yamlMapNode(yamlRootOrNull(text), "custom_provider"), "velto") != nullptr;
}

Result<FileMap> buildMinimaxCode(const std::string& home, const Params& p) {
  const YamlFileRules rules{"MiniMax Code config.yaml 不是合法 YAML", YamlKind::Mapping,
                            "MiniMax Code config.yaml 的根必须是映射",
                            // Emptied in place, so that the new entry keeps its position.
                            [](const YamlNodePtr& root) { yamlMapSetNode(yamlMapMap(root, "custom_provider"), "velto", nullptr); }};
  return editYAMLFile(configPath(home), rules, [&](const YamlNodePtr& root) -> Status {
    auto entry = encodeYAML(providerEntry(p));
    if (!entry) return std::unexpected(entry.error());
    yamlMapSetNode(yamlMapMap(root, "custom_provider"), "velto", *entry);
    return {};
  });
}

// ---- Detach -------------------------------------------------------------------

namespace {

Status stripMinimaxCode(const YamlNodePtr& root, const YamlNodePtr& original) {
  YamlNodePtr providers = yamlMapNode(root, "custom_provider");
  if (providers && providers->kind == YamlKind::Mapping && yamlDropPair(providers, "velto"))
    yamlPruneEmpty(root, original, "custom_provider");
  return {};
}

Result<DetachPlan> detachMinimaxCode(const std::string& home, const FileMap& original) {
  return runDetach({detachYAMLFile(configPath(home), original, minimaxCodeRules(), stripMinimaxCode)});
}

}  // namespace

Client minimaxCodeClient() {
  Client c{"minimax-code", "MiniMax Code（mcode）", "CLI + 桌面端", minimaxCodePaths, minimaxCodeDetect,
           minimaxCodeFileManaged, buildMinimaxCode};
  c.Detach = detachMinimaxCode;
  c.Connection = minimaxCodeConnection;
  c.Overrides = {{"MINIMAX_DATA_DIR", true}, {"MAVIS_DATA_DIR", true}};
  return c;
}

}  // namespace velto
