// OpenClaw: openclaw.json with the relay under models.providers.velto, the
// agents' primary model on it and one agents.defaults.models member per relay
// model. Comments move to the top of the file.
#include "clients/openclaw.hpp"

#include "clients/connection.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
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

// The agents' primary model ("velto/<id>", or the model object's primary) on the relay provider.
Result<clientConnection> openclawConnection(const std::string& home) {
  const std::string label = "OpenClaw openclaw.json";
  auto root = readConfigJSON(openclawConfigPath(home), label);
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
  return FileMap{{path, withLeadingComments(oldText, renderJSON(*root))}};
}

Client openclawClient() {
  Client c{"openclaw", "OpenClaw", "CLI", openclawPaths, detectOpenClaw, openclawManaged, buildOpenClaw};
  c.Connection = openclawConnection;
  return c;
}

}  // namespace velto
