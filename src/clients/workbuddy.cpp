// WorkBuddy: models.json in the WorkBuddy home, a list of model records (or an
// object whose "models" holds it). The relay's records carry vendor "velto".
#include "clients/workbuddy.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/json_depth.hpp"
#include "formats/json_quick.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kVendor = "velto";
constexpr const char* kLabel = "WorkBuddy models.json";
constexpr std::string_view kLocalPrefix = "custom-local:";
constexpr int64_t kMediaWindow = 1000000;

std::string modelsPath(const std::string& home) { return joinPath(workbuddyHome(home), "models.json"); }

std::string textOf(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string withoutLocalPrefix(std::string id) {
  if (id.starts_with(kLocalPrefix)) id.erase(0, kLocalPrefix.size());
  return id;
}

bool isRelayRecord(const Json& record) { return textOf(record, "vendor") == kVendor; }

using ModelSet = std::unordered_set<std::string>;

const char* rootKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::string: return "字符串";
    case Json::value_t::boolean: return "布尔值";
    default: return "数字";
  }
}

// A missing or blank file is a new, empty list; any other root than a list or
// an object fits neither form the client reads, so it is refused, not replaced.
Result<Json> readRoot(const std::string& path) {
  const std::string text = trimSpace(readText(path));
  if (text.empty()) return Json::array();
  auto root = decodePlainJSON(text, kLabel);
  if (!root) return root;
  if (!root->is_array() && !root->is_object())
    return fail(std::string(kLabel) + " 不是合法 JSON：顶层是" + rootKind(*root) + "，应为列表或对象");
  return root;
}

// The first foreign record whose id (prefix aside) is one of the chosen models.
std::optional<std::string> nameClash(const std::vector<Json*>& records, const ModelSet& models) {
  for (const Json* record : records) {
    if (isRelayRecord(*record)) continue;
    const std::string id = textOf(*record, "id");
    if (models.contains(withoutLocalPrefix(id))) return id;
  }
  return std::nullopt;
}

// The first relay record of each model (prefix aside), by model id.
std::unordered_map<std::string, Json*> relayRecords(const std::vector<Json*>& records) {
  std::unordered_map<std::string, Json*> byModel;
  for (Json* record : records)
    if (isRelayRecord(*record)) byModel.emplace(withoutLocalPrefix(textOf(*record, "id")), record);
  return byModel;
}

// A non-empty "availableModels" gains the chosen models it does not list yet.
void extendAvailable(Json& root, const std::vector<std::string>& models) {
  auto it = root.find("availableModels");
  if (it == root.end() || !it->is_array() || it->empty()) return;
  ModelSet listed;
  for (const auto& entry : *it)
    if (entry.is_string()) listed.insert(withoutLocalPrefix(entry.get<std::string>()));
  for (const auto& model : models)
    if (!listed.contains(model)) it->push_back(model);
}

void setPositive(Json& record, const char* key, int64_t value) {
  if (value > 0) record[key] = value;
  else record.erase(key);
}

void fillReasoning(Json& record, const catalogItem& item) {
  if (!item.SupportsReasoning.value_or(false)) {
    for (const char* key : {"supportsReasoning", "onlyReasoning", "reasoning"}) record.erase(key);
    return;
  }
  const bool only = item.OnlyReasoning.value_or(false);
  record["supportsReasoning"] = true;
  if (only) record["onlyReasoning"] = true;
  else record.erase("onlyReasoning");
  Json reasoning = Json::object();
  if (std::string effort = item.DefaultEffortOf(); !effort.empty()) reasoning["defaultEffort"] = effort;
  if (!item.ReasoningEfforts.empty()) reasoning["supportedEfforts"] = toAnySlice(item.ReasoningEfforts);
  if (only) reasoning["canDisableThinking"] = false;
  if (reasoning.empty()) record.erase("reasoning");
  else record["reasoning"] = std::move(reasoning);
}

std::vector<std::string> detectWorkBuddy(const std::string& home) {
  return concatPaths({exists({workbuddyHome(home)}), exists({joinPath(appSupportDir(home), "WorkBuddy")}),
                      bundleEvidence("workbuddy")});
}

bool workbuddyManaged(const std::string& home) {
  auto root = decodePlainJSON(readText(modelsPath(home)), kLabel);
  if (!root) return false;
  return std::ranges::any_of(workbuddyModels(std::as_const(*root)),
                             [](const Json* record) { return isRelayRecord(*record); });
}

// The relay's first record (the default model is written first); its url is
// the full request address.
Result<clientConnection> workbuddyConnection(const std::string& home) {
  auto root = decodePlainJSON(readText(modelsPath(home)), kLabel);
  if (!root) return std::unexpected(root.error());
  for (const Json* record : workbuddyModels(std::as_const(*root)))
    if (isRelayRecord(*record))
      return completeConnection(chatEndpointConnection(textOf(*record, "url"), textOf(*record, "apiKey"),
                                                       withoutLocalPrefix(textOf(*record, "id"))),
                                kLabel);
  return defaultElsewhere(kLabel);
}

}  // namespace

std::string workbuddyHome(const std::string& home) {
  if (auto dir = envPath("WORKBUDDY_CONFIG_DIR"); !dir.empty()) return dir;
  if (auto dir = envPath("CODEBUDDY_CONFIG_DIR"); !dir.empty()) return dir;
  if (auto folder = envPath("WORKBUDDY_DATA_FOLDER_NAME"); !folder.empty()) return joinPath(home, folder);
  const std::string plain = joinPath(home, ".workbuddy");
  const std::string ai = joinPath(home, ".workbuddy-ai");
  if (!fileExists(plain) && fileExists(ai)) return ai;
  return plain;
}

namespace {

template <class J>
std::vector<J*> recordsOf(J& root) {
  J* list = &root;
  if (root.is_object()) {
    auto it = root.find("models");
    if (it == root.end()) return {};
    list = &*it;
  }
  std::vector<J*> records;
  if (!list->is_array()) return records;
  records.reserve(list->size());
  for (auto& element : *list)
    if (element.is_object()) records.push_back(&element);
  return records;
}

}  // namespace

std::vector<const Json*> workbuddyModels(const Json& root) { return recordsOf(root); }
std::vector<Json*> workbuddyModels(Json& root) { return recordsOf(root); }

Result<Json> decodePlainJSON(std::string_view text, const std::string& label) {
  // Numbers read from a file are doubles, whatever their spelling.
  auto asDouble = [](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::value && parsed.is_number() && !parsed.is_number_float())
      parsed = parsed.get<double>();
    return true;
  };
  std::string clean = sanitizeUTF8(text);
  if (auto quick = readJSONQuickly(clean, kMaxJSONDepth)) return std::move(*quick);
  if (jsonNestedDeeper(text, kMaxJSONDepth))
    return fail(label + " 不是合法 JSON：嵌套超过 " + std::to_string(kMaxJSONDepth) + " 层");
  try {
    return Json::parse(clean, asDouble);
  } catch (const Json::exception& e) {
    return fail(label + " 不是合法 JSON：" + jsonSyntaxReason(e));
  }
}

void fillWorkBuddyModel(Json& record, const std::string& model, const Params& p) {
  record["id"] = model;
  record["name"] = "Velto";
  record["vendor"] = kVendor;
  record["url"] = p.openaiBase() + "/chat/completions";
  record["apiKey"] = p.Key;
  record["supportsToolCall"] = true;
  record["disabled"] = false;
  record["useCustomProtocol"] = false;
  if (std::string credits = p.rateHint(model); !credits.empty()) record["credits"] = credits;
  else record.erase("credits");
  fillWorkBuddyCapabilities(record, model, p);
}

void fillWorkBuddyCapabilities(Json& record, const std::string& model, const Params& p) {
  const catalogItem* item = p.itemOf(model);
  if (!item) return;
  fillReasoning(record, *item);
  setBoolField(record, "supportsImages", item->SupportsImages);
  setBoolField(record, "supportsVideos", item->SupportsVideo);
  if (item->IsMedia()) {
    record["maxInputTokens"] = kMediaWindow;
    record["contextLength"] = kMediaWindow;
    record.erase("maxAllowedSize");
    record.erase("maxOutputTokens");
    return;
  }
  setPositive(record, "maxInputTokens", firstInt({item->MaxAllowedSize, item->ContextLength}));
  setPositive(record, "maxAllowedSize", intOf(item->MaxAllowedSize));
  setPositive(record, "maxOutputTokens", item->OutCap());
  setPositive(record, "contextLength", intOf(item->ContextLength));
}

Result<FileMap> buildWorkBuddy(const std::string& home, const Params& p) {
  const std::string path = modelsPath(home);
  auto root = readRoot(path);
  if (!root) return std::unexpected(root.error());
  const std::vector<Json*> records = workbuddyModels(*root);
  const std::vector<std::string> models = orderedModels(p.Model, p.Models);
  if (auto clash = nameClash(records, ModelSet(models.begin(), models.end())))
    return fail("WorkBuddy 里已有同名自定义模型 " + *clash + "，请先在 WorkBuddy 里改名");

  // The records move out of the root, which is then given the new list; each
  // model appears once, so each old relay record is taken at most once.
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(records.size() + models.size());
  const auto relay = relayRecords(records);
  for (Json* record : records)
    if (!isRelayRecord(*record)) list.push_back(std::move(*record));
  for (const auto& model : models) {
    auto old = relay.find(model);
    Json record = old != relay.end() ? std::move(*old->second) : Json::object();
    fillWorkBuddyModel(record, model, p);
    list.push_back(std::move(record));
  }
  if (root->is_array()) {
    *root = std::move(list);
  } else {
    (*root)["models"] = std::move(list);
    extendAvailable(*root, models);
  }
  return filesOf(NewFile{path, renderJSON(*root)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

// The model names the writes added to "availableModels": those the original
// list did not have and that name none of the user's own records (without
// an original, those that name one of the relay's records).
JsonTest addedAvailable(const Json& root, const Json* original) {
  ModelSet relay, own, listed;
  for (const Json* record : workbuddyModels(root))
    (isRelayRecord(*record) ? relay : own).insert(withoutLocalPrefix(textOf(*record, "id")));
  const Json* old = memberOf(original, "availableModels");
  if (old && old->is_array())
    for (const Json& entry : *old)
      if (entry.is_string()) listed.insert(withoutLocalPrefix(entry.get<std::string>()));
  return [relay = std::move(relay), own = std::move(own), listed = std::move(listed), known = original != nullptr](
             const Json& entry) {
    if (!entry.is_string()) return false;
    const std::string id = withoutLocalPrefix(entry.get<std::string>());
    return known ? !listed.contains(id) && !own.contains(id) : relay.contains(id);
  };
}

void stripWorkBuddy(Json& root, const Json* original) {
  if (stripRecordsRoot(root, original, isRelayRecord)) return;
  stripListMember(root, original, "availableModels", addedAvailable(root, original));
  stripListMember(root, original, "models", isRelayRecord, isObjectRecord);
}

Result<DetachPlan> detachWorkBuddy(const std::string& home, const FileMap& original) {
  return runDetach({detachJSONFile(modelsPath(home), original, {.label = kLabel, .anyRoot = true}, stripWorkBuddy)});
}

}  // namespace

Client workbuddyClient() {
  Client c{"workbuddy", "WorkBuddy / WorkBuddy AI", "桌面端",
           [](const std::string& home) { return std::vector<std::string>{modelsPath(home)}; }, detectWorkBuddy,
           workbuddyManaged, buildWorkBuddy};
  c.Detach = detachWorkBuddy;
  c.Connection = workbuddyConnection;
  c.Overrides = {{"WORKBUDDY_CONFIG_DIR", true}, {"CODEBUDDY_CONFIG_DIR", true}, {"WORKBUDDY_DATA_FOLDER_NAME", true}};
  return c;
}

}  // namespace velto
