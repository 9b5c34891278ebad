// Chatbox: the custom provider "custom-provider-velto" inside config.json's
// "settings" object, and the default chat model pointing at it.
#include "clients/chatbox.hpp"

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kProviderID = "custom-provider-velto";
constexpr const char* kMediaSuffix = "（生成类 · 走 chat 出片）";
constexpr int kFreshVersion = 6;

std::string configPath(const std::string& home) { return joinPath(chatboxDataDir(home), "config.json"); }

std::vector<std::string> chatboxPaths(const std::string& home) { return {configPath(home)}; }

std::vector<std::string> detectChatbox(const std::string& home) {
  return concatPaths({exists(chatboxDataDirs(home)), bundleEvidence("chatbox")});
}

bool isRelayProvider(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("id");
  return it != entry.end() && it->is_string() && *it == kProviderID;
}

bool chatboxManaged(const std::string& home) {
  auto root = readJSON(configPath(home));
  if (!root) return false;
  auto providers = jsonPointer(*root, "settings/customProviders");
  if (!providers || !providers->is_array()) return false;
  for (const auto& entry : *providers)
    if (isRelayProvider(entry)) return true;
  return false;
}

Json customProviders(const Json& settings) {
  Json kept = Json::array();
  if (auto it = settings.find("customProviders"); it != settings.end() && it->is_array())
    for (const auto& entry : *it)
      if (!isRelayProvider(entry)) kept.push_back(entry);
  kept.push_back({{"id", kProviderID}, {"isCustom", true}, {"name", "Velto 中转站"}, {"type", "openai"}});
  return kept;
}

Json providerSettings(const Params& p) {
  Json models = Json::array();
  for (const auto& model : orderedModels(p.Model, p.Models)) models.push_back(chatboxModelEntry(model, p));
  return {{"apiHost", p.openaiBase()},
          {"apiKey", p.Key},
          {"apiPath", "/chat/completions"},
          {"models", std::move(models)},
          {"useProxy", false}};
}

// The default chat model on the relay provider, posted to apiHost + apiPath.
Result<clientConnection> chatboxConnection(const std::string& home) {
  const std::string label = "Chatbox config.json";
  auto root = readConfigJSON(configPath(home), label);
  if (!root) return std::unexpected(root.error());
  if (jsonText(*root, "settings/defaultChatModel/provider") != kProviderID) return defaultElsewhere(label);
  const Json& provider = member(member(member(*root, "settings"), "providers"), kProviderID);
  const std::string host = memberText(provider, "apiHost");
  std::string path = memberText(provider, "apiPath");
  if (path.empty()) path = "/chat/completions";
  clientConnection c = chatEndpointConnection(host.empty() ? "" : host + path, memberText(provider, "apiKey"),
                                              jsonText(*root, "settings/defaultChatModel/model"));
  c.Base = host;
  return completeConnection(c, label);
}

}  // namespace

std::vector<std::string> chatboxDataDirs(const std::string& home) {
  const std::string support = appSupportDir(home);
  return {joinPath(support, "xyz.chatboxapp.app"), joinPath(support, "xyz.chatboxapp.ce")};
}

std::string chatboxDataDir(const std::string& home) {
  const auto dirs = chatboxDataDirs(home);
  for (const auto& dir : dirs)
    if (fileExists(joinPath(dir, "config.json"))) return dir;
  for (const auto& dir : dirs)
    if (isDirectory(dir)) return dir;
  return dirs.front();
}

Json chatboxModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"modelId", model}};
  const catalogItem* item = p.itemOf(model);
  if (!item) return entry;
  if (item->IsMedia()) entry["nickname"] = model + kMediaSuffix;
  if (int64_t context = intOf(item->ContextLength); context > 0) entry["contextWindow"] = context;
  if (int64_t cap = item->OutCap(); cap > 0) entry["maxOutput"] = cap;
  Json capabilities = Json::array();
  if (item->SupportsImages.value_or(false)) capabilities.push_back("vision");
  if (item->SupportsReasoning.value_or(false)) capabilities.push_back("reasoning");
  if (item->SupportsToolCall.value_or(false)) capabilities.push_back("tool_use");
  if (!capabilities.empty()) entry["capabilities"] = std::move(capabilities);
  return entry;
}

Result<FileMap> buildChatbox(const std::string& home, const Params& p) {
  const std::string path = configPath(home);
  auto root = parseJSONObject(readText(path), "Chatbox config.json");
  if (!root) return std::unexpected(root.error());
  Json& settings = ensureObject(*root, {"settings"});
  const bool hasVersion = settings.contains("__version") && !settings["__version"].is_null();
  if (!hasVersion && !settings.empty())
    return fail("Chatbox 配置是老格式（settings 里没有 __version）：请先启动一次最新版 Chatbox 让它完成迁移，再回来写入");
  if (!hasVersion) settings["__version"] = kFreshVersion;

  settings["customProviders"] = customProviders(settings);
  ensureObject(settings, {"providers"})[kProviderID] = providerSettings(p);
  settings["defaultChatModel"] = {{"provider", kProviderID}, {"model", agentModels(p).primary}};
  return filesOf(NewFile{path, renderJSON(*root)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

void stripChatbox(Json& root, const Json* original) {
  Json* settings = objectAt(root, {"settings"});
  if (!settings) return;
  const Json* old = memberOf(original, "settings");
  bool relay = stripListMember(*settings, old, "customProviders", isRelayProvider);
  if (Json* providers = objectAt(*settings, {"providers"}); providers && providers->erase(kProviderID)) {
    pruneEmpty(*settings, old, {"providers"});
    relay = true;
  }
  if (const Json* model = memberOf(settings, "defaultChatModel");
      model && memberText(*model, "provider") == kProviderID) {
    restoreMember(*settings, old, "defaultChatModel");
    relay = true;
  }
  // The version the write gave a new file goes only with the rest: Chatbox
  // takes settings without one for the old layout and migrates them.
  if (!relay || settings->size() != 1 || !settings->contains("__version")) return;
  restoreMember(*settings, old, "__version");
  pruneEmpty(root, original, {"settings"});
}

Result<DetachPlan> detachChatbox(const std::string& home, const FileMap& original) {
  return runDetach({detachJSONFile(configPath(home), original, {"Chatbox config.json"}, stripChatbox)});
}

}  // namespace

Client chatboxClient() {
  Client c{"chatbox", "Chatbox", "桌面端", chatboxPaths, detectChatbox, chatboxManaged, buildChatbox};
  c.Detach = detachChatbox;
  c.Connection = chatboxConnection;
  return c;
}

}  // namespace velto
