// Codex: config.toml (line-edited), auth.json (API-key login) and the relay's
// model catalogue file, all in the Codex home directory.
#include "clients/codex.hpp"

#include <algorithm>
#include <array>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/toml_edit.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kCatalogFile = "velto-model-catalog.json";
constexpr const char* kInstructions =
    "You are a coding agent. Be precise, safe, and helpful. Follow the user's instructions and use the tools "
    "available to you.";

// Trimmed of ASCII white space and lower-cased, the way Codex compares effort names.
std::string effortKey(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  std::string out(s.substr(b, s.find_last_not_of(kSpace) - b + 1));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string configPath(const std::string& home) { return joinPath(codexHome(home), "config.toml"); }
std::string authPath(const std::string& home) { return joinPath(codexHome(home), "auth.json"); }
std::string catalogPath(const std::string& home) { return joinPath(codexHome(home), kCatalogFile); }

// The fields every entry has with the same value, built once and copied:
// far cheaper than building each entry from a nested initializer list.
const Json& sharedEntryFields() {
  static const Json fields = {
      {"shell_type", "unified_exec"},
      {"visibility", "list"},
      {"supported_in_api", true},
      {"support_verbosity", false},
      {"supports_parallel_tool_calls", false},
      {"priority", 99},
      {"truncation_policy", {{"mode", "bytes"}, {"limit", 10000}}},
      {"experimental_supported_tools", Json::array()},
      {"default_reasoning_summary", "auto"},
      {"base_instructions", kInstructions},
  };
  return fields;
}

Json catalogEntry(const std::string& model, const catalogItem* item) {
  Json entry = sharedEntryFields();
  entry["slug"] = model;
  entry["display_name"] = model;
  entry["input_modalities"] = item ? codexModalities(*item) : Json::array({"text"});
  entry["supported_reasoning_levels"] = item ? codexReasoningLevels(item->ReasoningEfforts) : Json::array();
  if (!item) return entry;
  if (item->ContextLength && *item->ContextLength > 0) {
    entry["context_window"] = *item->ContextLength;
    entry["max_context_window"] = *item->ContextLength;
  }
  if (std::string effort = item->DefaultEffortOf(); !effort.empty() && codexLevelAllowed(effort))
    entry["default_reasoning_level"] = effort;
  return entry;
}

TomlEdit editConfig(std::string text, const std::string& primary, const Params& p) {
  TomlEdit edit(std::move(text));
  edit.setTop("model_provider", tomlQuote("velto"));
  edit.setTop("model", tomlQuote(primary));
  edit.setTop("model_catalog_json", tomlQuote(kCatalogFile));
  edit.setSection("model_providers.velto", {{"name", tomlQuote("Velto")},
                                            {"base_url", tomlQuote(p.openaiBase())},
                                            {"wire_api", tomlQuote("responses")},
                                            {"experimental_bearer_token", tomlQuote(p.Key)}});
  return edit;
}

std::vector<std::string> codexPaths(const std::string& home) {
  return {configPath(home), authPath(home), catalogPath(home)};
}

std::vector<std::string> codexDetect(const std::string& home) {
  return concatPaths({exists({codexHome(home)}), lookPath({"codex"}), bundleEvidence("codex")});
}

bool codexManaged(const std::string& home) {
  auto text = readFile(configPath(home));
  return text && tomlTopValue(*text, "model_provider") == "\"velto\"";
}

// The provider that model_provider names, with its wire protocol and bearer token.
Result<clientConnection> codexConnection(const std::string& home) {
  const std::string label = "Codex config.toml";
  auto root = readConfigTOML(configPath(home), label);
  if (!root) return std::unexpected(root.error());
  const std::string name = memberText(*root, "model_provider");
  const Json& provider = member(member(*root, "model_providers"), name);
  if (name.empty() || !provider.is_object()) return defaultElsewhere(label);
  const char* protocol = memberText(provider, "wire_api") == "chat" ? kOpenAIChat : kOpenAIResponses;
  return completeConnection(openaiConnection(protocol, memberText(provider, "base_url"),
                                             memberText(provider, "experimental_bearer_token"),
                                             memberText(*root, "model")),
                            label);
}

}  // namespace

std::string codexHome(const std::string& home) {
  std::string dir = envPath("CODEX_HOME");
  return dir.empty() ? joinPath(home, ".codex") : dir;
}

bool codexLevelAllowed(std::string_view effort) {
  static constexpr std::array<std::string_view, 8> kLevels = {"none", "minimal", "low",  "medium",
                                                              "high", "xhigh",   "max", "ultra"};
  return std::ranges::find(kLevels, effortKey(effort)) != kLevels.end();
}

Json codexReasoningLevels(const std::vector<std::string>& efforts) {
  Json levels = Json::array();
  for (const auto& effort : efforts)
    if (codexLevelAllowed(effort)) {
      Json level = Json::object();
      level["effort"] = effort;
      level["description"] = effort + " reasoning effort";
      levels.push_back(std::move(level));
    }
  return levels;
}

Json codexModalities(const catalogItem& item) {
  Json kinds = Json::array({"text"});
  if (item.SupportsImages.value_or(false)) kinds.push_back("image");
  return kinds;
}

Json catalogEntries(const std::vector<std::string>& models, const Params& p) {
  Json entries = Json::array();
  entries.get_ref<Json::array_t&>().reserve(models.size());
  for (const auto& model : models) entries.push_back(catalogEntry(model, p.itemOf(model)));
  return entries;
}

Result<FileMap> buildCodex(const std::string& home, const Params& p) {
  const std::string config = configPath(home);
  const std::string oldConfig = readText(config);
  AgentModels agents = agentModels(p);
  TomlEdit edit = editConfig(oldConfig, agents.primary, p);
  auto newConfig = tomlGuard(config, oldConfig, edit.takeText(), edit.written);
  if (!newConfig) return std::unexpected(newConfig.error());

  auto auth = parseJSONObject(readText(authPath(home)), "Codex auth.json");
  if (!auth) return std::unexpected(auth.error());
  auth->erase("tokens");
  auth->erase("last_refresh");
  (*auth)["auth_mode"] = "apikey";
  (*auth)["OPENAI_API_KEY"] = p.Key;

  Json catalog = Json::object();
  catalog["models"] = catalogEntries(agents.models, p);
  return filesOf(NewFile{config, std::move(*newConfig)}, NewFile{authPath(home), renderJSON(*auth)},
                 NewFile{catalogPath(home), renderJSON(catalog)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

// The default model is the tool's while the provider still is.
std::string stripConfig(const std::string& text, const std::string* original) {
  const bool relay = tomlTopValue(text, "model_provider") == tomlQuote("velto");
  std::string out = tomlRestoreTop(text, original, "model", [&](std::string_view) { return relay; });
  out = tomlRestoreTop(out, original, "model_provider", [](std::string_view v) { return v == tomlQuote("velto"); });
  out = tomlRestoreTop(out, original, "model_catalog_json",
                       [](std::string_view v) { return v == tomlQuote(kCatalogFile); });
  return tomlRemoveSections(out, [](std::string_view name) { return name == "model_providers.velto"; });
}

// API-key login is the tool's while it is on and the relay is configured;
// the login it replaced comes back.
void stripAuth(Json& auth, const Json* original, bool relay) {
  if (!relay || memberText(auth, "auth_mode") != "apikey") return;
  for (const char* key : {"auth_mode", "OPENAI_API_KEY"}) restoreMember(auth, original, key);
  for (const char* key : {"tokens", "last_refresh"})
    if (!auth.contains(key)) restoreMember(auth, original, key);
}

Result<DetachPlan> detachCodex(const std::string& home, const FileMap& original) {
  const std::string config = readText(configPath(home));
  const bool relay = !pathMissing(catalogPath(home)) || tomlHasSection(config, "model_providers.velto") ||
                     tomlTopValue(config, "model_provider") == tomlQuote("velto");
  return runDetach({detachTOMLFile(configPath(home), original, "Codex config.toml", stripConfig),
                    detachJSONFile(authPath(home), original, {"Codex auth.json"},
                                   [relay](Json& auth, const Json* old) { stripAuth(auth, old, relay); }),
                    removeMarkedFile(catalogPath(home))});
}

}  // namespace

Client codexClient() {
  Client c{"codex", "Codex", "CLI + 桌面端", codexPaths, codexDetect, codexManaged, buildCodex};
  c.Detach = detachCodex;
  c.Connection = codexConnection;
  c.Overrides = {{"CODEX_HOME", true}};
  return c;
}

}  // namespace velto
