// CodeBuddy: models.json in ~/.codebuddy, an object whose "models" holds the
// model records (or the list itself). The relay's records carry vendor "Velto".
#include "clients/codebuddy.hpp"

#include <algorithm>
#include <utility>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/workbuddy.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kVendor = "Velto";
constexpr const char* kMediaSuffix = "（生成类 · 走 chat 出片）";
constexpr int64_t kMediaWindow = 1000000;

std::string modelsPath(const std::string& home) { return joinPath(codebuddyHome(home), "models.json"); }

bool isRelayRecord(const Json& record) {
  auto it = record.find("vendor");
  return it != record.end() && it->is_string() && *it == kVendor;
}

std::vector<std::string> detectCodeBuddy(const std::string& home) {
  return concatPaths({exists({codebuddyHome(home)}), lookPath({"codebuddy"})});
}

// Only the object form counts: readJSON gives nothing for a root list.
bool codebuddyManaged(const std::string& home) {
  auto root = readJSON(modelsPath(home));
  return root && std::ranges::any_of(workbuddyModels(std::as_const(*root)),
                                     [](const Json* record) { return isRelayRecord(*record); });
}

// The relay's first record (the default model is written first); its url is
// the full request address.
Result<clientConnection> codebuddyConnection(const std::string& home) {
  const std::string label = "CodeBuddy models.json";
  auto root = decodePlainJSON(readText(modelsPath(home)), label);
  if (!root) return std::unexpected(root.error());
  for (const Json* record : workbuddyModels(std::as_const(*root)))
    if (isRelayRecord(*record))
      return completeConnection(
          chatEndpointConnection(memberText(*record, "url"), memberText(*record, "apiKey"), memberText(*record, "id")),
          label);
  return defaultElsewhere(label);
}

}  // namespace

std::string codebuddyHome(const std::string& home) { return joinPath(home, ".codebuddy"); }

Json codebuddyRecord(const std::string& model, const Params& p) {
  Json record = {{"id", model},
                 {"name", model},
                 {"vendor", kVendor},
                 {"apiKey", p.Key},
                 {"url", p.openaiBase() + "/chat/completions"}};
  const catalogItem* item = p.itemOf(model);
  if (!item) return record;
  if (item->IsMedia()) {
    record["name"] = model + kMediaSuffix;
    record["maxInputTokens"] = kMediaWindow;
    record["supportsToolCall"] = false;
    record["supportsImages"] = false;
    return record;
  }
  if (int64_t input = firstInt({item->MaxAllowedSize, item->ContextLength}); input > 0)
    record["maxInputTokens"] = input;
  if (int64_t cap = item->OutCap(); cap > 0) record["maxOutputTokens"] = cap;
  setBoolField(record, "supportsToolCall", item->SupportsToolCall);
  setBoolField(record, "supportsImages", item->SupportsImages);
  if (item->SupportsReasoning.value_or(false)) record["supportsReasoning"] = true;
  return record;
}

Result<FileMap> buildCodeBuddy(const std::string& home, const Params& p) {
  const std::string path = modelsPath(home);
  const std::string text = trimSpace(readText(path));
  Json root = Json::object();
  if (!text.empty()) {
    auto decoded = decodePlainJSON(text, "CodeBuddy models.json");
    if (!decoded) return std::unexpected(decoded.error());
    root = std::move(*decoded);
  }
  Json list = Json::array();
  for (Json* record : workbuddyModels(root))
    if (!isRelayRecord(*record)) list.push_back(std::move(*record));
  for (const auto& model : orderedModels(p.Model, p.Models)) list.push_back(codebuddyRecord(model, p));
  if (root.is_array()) {
    root = std::move(list);
  } else {
    if (!root.is_object()) root = Json::object();
    root["models"] = std::move(list);
  }
  return filesOf(NewFile{path, renderJSON(root)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

void stripCodeBuddy(Json& root, const Json* original) {
  if (stripRecordsRoot(root, original, isRelayRecord)) return;
  stripListMember(root, original, "models", isRelayRecord, isObjectRecord);
  // The write made a root of another kind an object; with nothing left in it, the old root comes back.
  if (root.empty() && original && !original->is_object() && !original->is_array()) root = *original;
}

Result<DetachPlan> detachCodeBuddy(const std::string& home, const FileMap& original) {
  const JsonFileRules rules{.label = "CodeBuddy models.json", .anyRoot = true};
  return runDetach({detachJSONFile(modelsPath(home), original, rules, stripCodeBuddy)});
}

}  // namespace

Client codebuddyClient() {
  Client c{"codebuddy", "CodeBuddy", "CLI + 桌面端",
           [](const std::string& home) { return std::vector<std::string>{modelsPath(home)}; }, detectCodeBuddy,
           codebuddyManaged, buildCodeBuddy};
  c.Detach = detachCodeBuddy;
  c.Connection = codebuddyConnection;
  return c;
}

}  // namespace velto
