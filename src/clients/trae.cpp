// Trae CLI: trae_cli.yaml edited as a node tree. The relay's entries in the
// models list are recognised by their name prefix and replaced as a block
// after the user's own entries.
#include "clients/trae.hpp"

#include <algorithm>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/yaml_file.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr std::string_view kNamePrefix = "Velto · ";

std::string traeDir(const std::string& home) { return joinPath(appSupportDir(home), "trae_cli"); }

bool isRelayEntry(const YamlNodePtr& item) {
  return item && item->kind == YamlKind::Mapping && yamlMapGet(item, "name").starts_with(kNamePrefix);
}

Json modelEntry(const std::string& model, const std::string& key, const std::string& base) {
  return {{"name", std::string(kNamePrefix) + model}, {"open_ai", {{"api_key", key}, {"base_url", base}, {"model", model}}}};
}

YamlFileRules traeRules() {
  return {"Trae CLI trae_cli.yaml 不是合法 YAML", YamlKind::Mapping, "Trae CLI trae_cli.yaml 的根必须是映射"};
}

std::vector<std::string> traePaths(const std::string& home) { return {traeConfigPath(home)}; }

std::vector<std::string> traeDetect(const std::string& home) {
  return concatPaths({exists({traeDir(home)}), lookPath({"traecli"})});
}

bool traeFileManaged(const std::string& home) { return traeManaged(readText(traeConfigPath(home))); }

// The writer sets no default: the relay's first entry in the models list.
Result<clientConnection> traeConnection(const std::string& home) {
  const std::string label = "Trae CLI trae_cli.yaml";
  auto root = readConfigYAML(traeConfigPath(home), label);
  if (!root) return std::unexpected(root.error());
  if (const Json& models = member(*root, "models"); models.is_array())
    for (const Json& entry : models)
      if (memberText(entry, "name").starts_with(kNamePrefix)) {
        const Json& api = member(entry, "open_ai");
        return completeConnection(openaiConnection(kOpenAIChat, memberText(api, "base_url"),
                                                   memberText(api, "api_key"), memberText(api, "model")),
                                  label);
      }
  return defaultElsewhere(label);
}

}  // namespace

std::string traeConfigPath(const std::string& home) { return joinPath(traeDir(home), "trae_cli.yaml"); }

bool traeManaged(std::string_view text) {
  YamlNodePtr models = yamlMapNode(yamlRootOrNull(text), "models");
  return models && models->kind == YamlKind::Sequence && std::ranges::any_of(models->content, isRelayEntry);
}

Result<FileMap> buildTrae(const std::string& home, const Params& p) {
  const YamlFileRules rules{"Trae CLI trae_cli.yaml 不是合法 YAML", YamlKind::Mapping, "Trae CLI trae_cli.yaml 的根必须是映射",
                            [](const YamlNodePtr& root) { std::erase_if(yamlMapSeq(root, "models")->content, isRelayEntry); }};
  return editYAMLFile(traeConfigPath(home), rules, [&](const YamlNodePtr& root) -> Status {
    YamlNodePtr models = yamlMapSeq(root, "models");
    Json entries = Json::array();
    const std::string base = p.openaiBase();
    for (const auto& model : agentModels(p).models) entries.push_back(modelEntry(model, p.Key, base));
    auto encoded = encodeYAML(entries);
    if (!encoded) return std::unexpected(encoded.error());
    for (auto& entry : (*encoded)->content) models->content.push_back(std::move(entry));
    return {};
  });
}

// ---- Detach -------------------------------------------------------------------

namespace {

Status stripTrae(const YamlNodePtr& root, const YamlNodePtr& original) {
  if (yamlDropItems(yamlMapNode(root, "models"), isRelayEntry)) yamlPruneEmpty(root, original, "models");
  return {};
}

Result<DetachPlan> detachTrae(const std::string& home, const FileMap& original) {
  return runDetach({detachYAMLFile(traeConfigPath(home), original, traeRules(), stripTrae)});
}

}  // namespace

Client traeClient() {
  Client c{"trae", "Trae CLI（TraeCode）", "CLI", traePaths, traeDetect, traeFileManaged, buildTrae};
  c.Detach = detachTrae;
  c.Connection = traeConnection;
  return c;
}

}  // namespace velto
