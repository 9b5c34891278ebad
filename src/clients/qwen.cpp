// Qwen Code: OpenAI-style providers in settings.json that take their key from
// the VELTO_API_KEY variable, and that variable in the .env file beside it.
#include "clients/qwen.hpp"

#include <algorithm>
#include <utility>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/dotenv.hpp"
#include "formats/json.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kKeyVar = "VELTO_API_KEY";
// Qwen Code asks for this many output tokens for a model it does not know,
// unless the provider entry's generationConfig.samplingParams.max_tokens is set.
constexpr int64_t kDefaultOutputTokens = 32000;

std::string settingsPath(const std::string& home) { return joinPath(qwenHome(home), "settings.json"); }
std::string dotenvPath(const std::string& home) { return joinPath(qwenHome(home), ".env"); }

bool isRelayProvider(const Json& entry) {
  return entry.is_object() && entry.contains("envKey") && entry["envKey"] == kKeyVar;
}

// `shared` holds the fields every entry has alike.
Json providerEntry(const std::string& model, const Params& p, const Json& shared) {
  const catalogItem* item = p.itemOf(model);
  std::string name = item && item->IsMedia() ? model + "（生成类 · 走 chat 出片）" : model;
  Json entry = shared;
  entry["id"] = model;
  entry["name"] = std::move(name);
  if (int64_t cap = item ? item->OutCap() : 0; cap > 0 && cap < kDefaultOutputTokens)
    entry["generationConfig"] = {{"samplingParams", {{"max_tokens", cap}}}};
  return entry;
}

Json openaiProviders(Json old, const Params& p) {
  Json list = Json::array();
  if (old.is_array())
    for (auto& entry : old)
      if (!isRelayProvider(entry)) list.push_back(std::move(entry));
  const Json shared = {{"baseUrl", p.openaiBase()}, {"envKey", kKeyVar}, {"wireApi", "chat-completions"}};
  for (const auto& model : orderedModels(p.Model, p.Models)) list.push_back(providerEntry(model, p, shared));
  return list;
}

std::vector<std::string> qwenPaths(const std::string& home) { return {settingsPath(home), dotenvPath(home)}; }

std::vector<std::string> qwenDetect(const std::string& home) {
  return concatPaths({exists({qwenHome(home)}), lookPath({"qwen"})});
}

bool qwenManaged(const std::string& home) {
  auto root = readJSON(settingsPath(home));
  if (!root) return false;
  auto providers = jsonPointer(*root, "modelProviders/openai");
  return providers && providers->is_array() && std::ranges::any_of(*providers, isRelayProvider);
}

// The value of the last "NAME=value" line (optionally after "export ", quotes
// around the value removed), or "".
std::string dotenvValue(std::string_view text, std::string_view name) {
  std::string value;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trimSpace(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with("export ")) line = trimSpace(line.substr(7));
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != '=') continue;
    value = trimSpace(line.substr(name.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The Qwen home that Qwen Code itself reads: QWEN_HOME (a leading ~ being the
// home) when set, else the one we write.
std::string qwenReadHome(const std::string& home) {
  std::string dir = envPath("QWEN_HOME");
  if (dir.empty()) return qwenHome(home);
  dir = expandTilde(dir, home);
  return isAbsolutePath(dir) ? dir : joinPath(home, dir);
}

std::vector<std::string> qwenReadPaths(const std::string& home) {
  const std::string dir = qwenReadHome(home);
  return {joinPath(dir, "settings.json"), joinPath(dir, ".env")};
}

// The value the .env files give the variable, as Qwen Code loads them: the
// Qwen home's, then (under QWEN_HOME) ~/.qwen's, then ~/.env; the first that
// sets it wins, and settings.json's env comes last.
std::string keyFromFiles(const std::string& home, const Json& settings, const std::string& name) {
  std::vector<std::string> files = {joinPath(qwenReadHome(home), ".env")};
  if (qwenReadHome(home) != qwenHome(home)) files.push_back(dotenvPath(home));
  files.push_back(joinPath(home, ".env"));
  for (const auto& file : files)
    if (std::string value = dotenvValue(readText(file), name); !value.empty()) return value;
  return jsonText(settings, "env/" + name);
}

// A variable set where Qwen Code starts comes before every file.
std::string qwenKey(const std::string& home, const Json& settings, const std::string& name) {
  if (std::string value = clientVariable(name); !trimSpace(value).empty()) return value;
  return keyFromFiles(home, settings, name);
}

// model.name picks the first provider entry of the openai kind with that id;
// the key comes from the variable that entry names.
Result<clientConnection> qwenConnection(const std::string& home) {
  const std::string label = "Qwen Code settings.json";
  auto root = readConfigJSON(qwenReadPaths(home).front(), label);
  if (!root) return std::unexpected(root.error());
  const std::string model = jsonText(*root, "model/name");
  Json provider;
  if (auto list = jsonPointer(*root, "modelProviders/openai"); list && list->is_array())
    for (const Json& entry : *list)
      if (provider.is_null() && entry.is_object() && memberText(entry, "id") == model) provider = entry;
  if (jsonText(*root, "security/auth/selectedType") != "openai" || !isRelayProvider(provider))
    return defaultElsewhere(label);
  const std::string key = qwenKey(home, *root, memberText(provider, "envKey"));
  return completeConnection(
      connectionFor(protocolOf(memberText(provider, "wireApi")), memberText(provider, "baseUrl"), key, model), label);
}

remark judgeKeyVariable(const std::string& home, const std::string& value) {
  auto root = readJSON(qwenReadPaths(home).front());
  if (value == keyFromFiles(home, root.value_or(Json::object()), kKeyVar))
    return {"和写入 .env 的密钥相同，不改变结果", false};
  return {"Qwen Code 会用它，而不是写入 .env 的密钥；测试也用它发送"};
}

// With another auth type selected, Qwen Code does not use the relay's OpenAI-style providers.
clientRemarks qwenRemarks(const std::string& home) {
  auto root = readJSON(qwenReadPaths(home).front());
  auto providers = root ? jsonPointer(*root, "modelProviders/openai") : std::nullopt;
  if (!providers || !providers->is_array() || std::ranges::none_of(*providers, isRelayProvider)) return {};
  auto selected = jsonPointer(*root, "security/auth/selectedType");
  if (!selected || *selected == "openai") return {};
  clientRemarks out;
  out.add({"Qwen Code 的 settings.json 里 security.auth.selectedType 不是 openai：Qwen Code 不会用这里写入的中转站模型"});
  return out;
}

}  // namespace

std::string qwenHome(const std::string& home) { return joinPath(home, ".qwen"); }

Result<FileMap> buildQwen(const std::string& home, const Params& p) {
  const std::string settings = settingsPath(home);
  auto root = parseJSONObject(readText(settings), "Qwen Code settings.json");
  if (!root) return std::unexpected(root.error());
  ensureObject(*root, {"security", "auth"})["selectedType"] = "openai";
  ensureObject(*root, {"model"})["name"] = agentModels(p).primary;
  Json& providers = ensureObject(*root, {"modelProviders"});
  providers["openai"] = openaiProviders(providers.contains("openai") ? std::move(providers["openai"]) : Json(), p);

  const std::string dotenv = dotenvPath(home);
  return filesOf(NewFile{settings, renderJSON(*root)}, NewFile{dotenv, envWithKV(readText(dotenv), kKeyVar, p.Key)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

// The chosen model is the tool's while it names one of the relay's entries,
// and the selected auth type while those entries are there.
void stripSettings(Json& root, const Json* original) {
  const Json* providers = memberAt(&root, {"modelProviders", "openai"});
  if (!providers || !providers->is_array() || std::ranges::none_of(*providers, isRelayProvider)) return;
  if (Json* model = objectAt(root, {"model"}))
    restoreIfOurs(*model, memberOf(original, "model"), "name", [&](const Json& name) {
      return std::ranges::any_of(*providers, [&](const Json& e) {
        const Json* id = memberOf(&e, "id");
        return isRelayProvider(e) && id && *id == name;
      });
    });
  if (Json* auth = objectAt(root, {"security", "auth"}))
    restoreIfOurs(*auth, memberAt(original, {"security", "auth"}), "selectedType", isText("openai"));
  if (Json* kinds = objectAt(root, {"modelProviders"}))
    stripListMember(*kinds, memberOf(original, "modelProviders"), "openai", isRelayProvider);
  pruneEmpty(root, original, {"model"});
  pruneEmpty(root, original, {"security", "auth"});
  pruneEmpty(root, original, {"modelProviders", "openai"});
}

std::string withoutKeyLine(const std::string& text, const std::string*) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (!trimSpace(line).starts_with(std::string(kKeyVar) + "=")) out += line;
    start = end;
  }
  return out;
}

Result<DetachPlan> detachQwen(const std::string& home, const FileMap& original) {
  return runDetach({detachJSONFile(settingsPath(home), original, {"Qwen Code settings.json"}, stripSettings),
                    detachTextFile(dotenvPath(home), original, "Qwen Code .env", withoutKeyLine)});
}

}  // namespace

Client qwenClient() {
  Client c{"qwen", "Qwen Code", "CLI + 桌面端", qwenPaths, qwenDetect, qwenManaged, buildQwen};
  c.Detach = detachQwen;
  c.Connection = qwenConnection;
  c.Overrides = {{"QWEN_HOME", true}, {kKeyVar, false, false, judgeKeyVariable}};
  c.ReadPaths = qwenReadPaths;
  c.Remarks = qwenRemarks;
  return c;
}

}  // namespace velto
