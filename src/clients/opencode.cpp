// OpenCode: opencode.json (or .jsonc) with the relay under provider.velto and
// the default model pointing at it. Comments move to the top of the file.
#include "clients/opencode.hpp"

#include <algorithm>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/opencode_layers.hpp"
#include "formats/text.hpp"
#include "clients/registry.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

std::vector<std::string> opencodePaths(const std::string& home) { return {opencodeConfigPath(home)}; }

std::vector<std::string> detectOpenCode(const std::string& home) {
  return concatPaths({exists({parentDir(opencodeConfigPath(home))}), lookPath({"opencode"})});
}

bool opencodeManaged(const std::string& home) {
  return managedByBaseOrProvider(opencodeConfigPath(home), {"provider/velto"});
}

// The default model "velto/<id>" through the relay's openai-compatible
// provider, in the configuration merged from all of OpenCode's layers.
Result<clientConnection> opencodeConnection(const std::string& home) {
  const std::string label = "OpenCode opencode.json";
  // OpenCode stops on a layer it cannot parse; with none at all there is nothing of ours.
  const auto read = opencodeReadPaths(home);
  const bool none = std::ranges::none_of(read, [](const std::string& path) { return fileExists(path); }) &&
                    trimSpace(clientVariable("OPENCODE_CONFIG_CONTENT")).empty();
  for (const auto& path : read)
    if (none || fileExists(path))
      if (auto layer = readConfigJSON(path, label); !layer) return std::unexpected(layer.error());
  const Json merged = opencodeMerged(home);
  const std::string model = relayModelOf(memberText(merged, "model"));
  if (model.empty()) return defaultElsewhere(label);
  return completeConnection(openaiConnection(kOpenAIChat, jsonText(merged, "provider/velto/options/baseURL"),
                                             jsonText(merged, "provider/velto/options/apiKey"), model),
                            label);
}

envOverride mergedLayer(const char* name) {
  return {name, false, true, [name](const std::string& home, const std::string& value) {
            return judgeOpenCodeLayer(name, home, value);
          }};
}

}  // namespace

std::string xdgConfig(const std::string& home) {
  std::string dir = envPath("XDG_CONFIG_HOME");
  return isAbsolutePath(dir) ? dir : joinPath(home, ".config");
}

std::string opencodeConfigPath(const std::string& home) {
  if (std::string over = envPath("OPENCODE_CONFIG"); !over.empty()) return over;
  const std::string dir = joinPath(xdgConfig(home), "opencode");
  const std::string json = joinPath(dir, "opencode.json");
  const std::string jsonc = joinPath(dir, "opencode.jsonc");
  if (fileExists(json)) return json;
  if (fileExists(jsonc)) return jsonc;
  return json;
}

Json opencodeModalities(const catalogItem& item) {
  Json input = Json::array({"text"});
  if (item.SupportsImages.value_or(false)) input.push_back("image");
  if (item.SupportsVideo.value_or(false)) input.push_back("video");
  return {{"input", std::move(input)}, {"output", Json::array({"text"})}};
}

Json opencodeModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"name", model}};
  const catalogItem* item = p.itemOf(model);
  if (!item) return entry;
  const int64_t context = intOf(item->ContextLength);
  const int64_t output = item->OutCap();
  if (context > 0 && output > 0) {
    Json limit = {{"context", context}, {"output", output}};
    if (intOf(item->MaxAllowedSize) > 0) limit["input"] = *item->MaxAllowedSize;
    entry["limit"] = std::move(limit);
  }
  entry["modalities"] = opencodeModalities(*item);
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  if (item->SupportsImages.value_or(false)) entry["attachment"] = true;
  if (item->SupportsToolCall) entry["tool_call"] = *item->SupportsToolCall;
  return entry;
}

Result<FileMap> buildOpenCode(const std::string& home, const Params& p) {
  const std::string path = opencodeConfigPath(home);
  const std::string oldText = readText(path);
  auto root = parseJSONObject(oldText, "OpenCode opencode.json");
  if (!root) return std::unexpected(root.error());
  if (!root->contains("$schema")) (*root)["$schema"] = kOpenCodeSchema;

  Json& provider = ensureObject(*root, {"provider", "velto"});
  provider["npm"] = "@ai-sdk/openai-compatible";
  provider["name"] = "Velto";
  Json& options = ensureObject(provider, {"options"});
  options["baseURL"] = p.openaiBase();
  options["apiKey"] = p.Key;

  const AgentModels agents = agentModels(p);
  Json models = Json::object();
  for (const std::string& model : agents.models) models[model] = opencodeModelEntry(model, p);
  provider["models"] = std::move(models);
  (*root)["model"] = "velto/" + agents.primary;
  return filesOf(NewFile{path, withLeadingComments(oldText, renderJSON(*root))});
}

// ---- Detach -------------------------------------------------------------------

namespace {

void stripOpenCode(Json& root, const Json* original) {
  const JsonTest relayModel = startsWith("velto/");
  const Json* model = memberOf(&root, "model");
  if (!memberAt(&root, {"provider", "velto"}) && !(model && relayModel(*model))) return;
  if (Json* providers = objectAt(root, {"provider"})) providers->erase("velto");
  pruneEmpty(root, original, {"provider"});
  restoreIfOurs(root, original, "model", relayModel);
  // Added only where the file had none.
  if (!memberOf(original, "$schema")) restoreIfOurs(root, original, "$schema", isText(kOpenCodeSchema));
}

Result<DetachPlan> detachOpenCode(const std::string& home, const FileMap& original) {
  const JsonFileRules rules{.label = "OpenCode opencode.json", .keepsComments = true};
  return runDetach({detachJSONFile(opencodeConfigPath(home), original, rules, stripOpenCode)});
}

}  // namespace

Client opencodeClient() {
  Client c{"opencode", "OpenCode", "CLI + 桌面端", opencodePaths, detectOpenCode, opencodeManaged, buildOpenCode};
  c.Detach = detachOpenCode;
  c.Connection = opencodeConnection;
  c.Overrides = {{"XDG_CONFIG_HOME", true}, mergedLayer("OPENCODE_CONFIG"), mergedLayer("OPENCODE_CONFIG_DIR"),
                 mergedLayer("OPENCODE_CONFIG_CONTENT")};
  c.ReadPaths = opencodeReadPaths;
  return c;
}

}  // namespace velto
