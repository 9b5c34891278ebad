#include "catalogue/catalog_json.hpp"

#include <limits>

#include "formats/json_depth.hpp"
#include "formats/text.hpp"

namespace velto {
namespace {

// Deeper nesting is refused before parsing so that no recursive walk over
// relay-supplied JSON (dumping video_specs) can exhaust the stack.
constexpr int kMaxDepth = 10000;

struct TextField {
  const char* key;
  std::string catalogItem::*member;
};
struct BoolField {
  const char* key;
  std::optional<bool> catalogItem::*member;
};
struct IntField {
  const char* key;
  std::optional<int64_t> catalogItem::*member;
};

constexpr TextField kTexts[] = {
    {"id", &catalogItem::ID},
    {"credits", &catalogItem::Credits},
    {"landing_rate", &catalogItem::LandingRate},
    {"type", &catalogItem::Type},
    {"reasoning_default_effort", &catalogItem::DefaultEffort},
};
constexpr BoolField kBools[] = {
    {"supports_tool_call", &catalogItem::SupportsToolCall},
    {"supports_reasoning", &catalogItem::SupportsReasoning},
    {"only_reasoning", &catalogItem::OnlyReasoning},
    {"supports_images", &catalogItem::SupportsImages},
    {"supports_video", &catalogItem::SupportsVideo},
};
constexpr IntField kInts[] = {
    {"context_length", &catalogItem::ContextLength},
    {"max_allowed_size", &catalogItem::MaxAllowedSize},
    {"max_output_tokens", &catalogItem::MaxOutputTokens},
    {"max_out_available", &catalogItem::MaxOutAvailable},
};
constexpr const char* kEfforts = "reasoning_supported_efforts";
constexpr const char* kVideoSpecs = "video_specs";

template <class J>
std::string kindOf(const J& v) {
  if (v.is_string()) return "字符串";
  if (v.is_boolean()) return "布尔值";
  if (v.is_number_float()) return "小数 " + v.dump();
  if (v.is_number()) return "数字";
  if (v.is_array()) return "列表";
  if (v.is_object()) return "对象";
  return "null";
}

template <class J>
std::unexpected<Error> wrongType(const std::string& where, const std::string& key, const char* want, const J& v) {
  return fail(where + key + " 应为" + want + "，收到" + kindOf(v));
}

template <class J>
Result<int64_t> int64Of(const J& v, const std::string& where, const std::string& key) {
  if (v.is_number_unsigned()) {
    auto u = v.template get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return fail(where + key + " 超出 64 位整数范围：" + v.dump());
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.template get<int64_t>();
  return wrongType(where, key, "整数", v);
}

template <class J>
Status setField(catalogItem& item, const std::string& key, const J& v, const std::string& where) {
  for (const TextField& f : kTexts) {
    if (key != f.key) continue;
    if (v.is_null()) item.*f.member = "";
    else if (v.is_string()) item.*f.member = v.template get<std::string>();
    else return wrongType(where, key, "字符串", v);
    return {};
  }
  for (const BoolField& f : kBools) {
    if (key != f.key) continue;
    if (v.is_null()) item.*f.member = std::nullopt;
    else if (v.is_boolean()) item.*f.member = v.template get<bool>();
    else return wrongType(where, key, "布尔值", v);
    return {};
  }
  for (const IntField& f : kInts) {
    if (key != f.key) continue;
    if (v.is_null()) {
      item.*f.member = std::nullopt;
      return {};
    }
    auto n = int64Of(v, where, key);
    if (!n) return std::unexpected(n.error());
    item.*f.member = *n;
    return {};
  }
  if (key == kEfforts) {
    item.ReasoningEfforts.clear();
    if (v.is_null()) return {};
    if (!v.is_array()) return wrongType(where, key, "字符串列表", v);
    for (const J& e : v) {
      if (!e.is_string()) return wrongType(where, key, "字符串列表", e);
      item.ReasoningEfforts.push_back(e.template get<std::string>());
    }
    return {};
  }
  if (key == kVideoSpecs) item.VideoSpecs = v.is_null() ? "" : v.dump();
  return {};  // other keys are ignored
}

template <class J>
Result<catalogItem> decodeItem(const J& value, const std::string& where) {
  if (!value.is_object()) return fail(where + " 应为对象，收到" + kindOf(value));
  catalogItem item;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (auto ok = setField(item, asciiLower(it.key()), it.value(), where + "."); !ok)
      return std::unexpected(ok.error());
  }
  return item;
}

std::string parserText(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

const nlohmann::ordered_json* memberFolded(const nlohmann::ordered_json& object, const std::string& key) {
  const nlohmann::ordered_json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (asciiLower(it.key()) == key) found = &it.value();  // the last one wins, as for fields
  return found;
}

void normalise(catalogItem& item) {
  item.Credits = trimSpace(item.Credits);
  item.LandingRate = trimSpace(item.LandingRate);
  item.Type = trimSpace(item.Type);
  item.DefaultEffort = trimSpace(item.DefaultEffort);
}

}  // namespace

Result<std::vector<catalogItem>> parseCatalog(std::string_view body) {
  if (jsonNestedDeeper(body, kMaxDepth)) return fail("JSON 嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  nlohmann::ordered_json root;
  try {
    root = nlohmann::ordered_json::parse(body);
  } catch (const std::exception& e) {
    return fail(parserText(e));
  }
  std::vector<catalogItem> out;
  if (root.is_null()) return out;
  if (!root.is_object()) return fail("顶层应为对象，收到" + kindOf(root));
  const nlohmann::ordered_json* data = memberFolded(root, "data");
  if (data == nullptr || data->is_null()) return out;
  if (!data->is_array()) return wrongType(std::string(), "data", "列表", *data);
  for (size_t i = 0; i < data->size(); ++i) {
    const auto& entry = (*data)[i];
    if (entry.is_null()) continue;  // decodes to an entry without id
    auto item = decodeItem(entry, "data[" + std::to_string(i) + "]");
    if (!item) return std::unexpected(item.error());
    if (item->ID.empty()) continue;
    normalise(*item);
    out.push_back(std::move(*item));
  }
  return out;
}

nlohmann::ordered_json catalogItemToJson(const catalogItem& item) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) out[key] = v;
  };
  auto flag = [&](const char* key, const std::optional<bool>& v) {
    if (v) out[key] = *v;
  };
  auto number = [&](const char* key, const std::optional<int64_t>& v) {
    if (v) out[key] = *v;
  };
  out["id"] = item.ID;
  text("credits", item.Credits);
  text("landing_rate", item.LandingRate);
  text("type", item.Type);
  flag("supports_tool_call", item.SupportsToolCall);
  flag("supports_reasoning", item.SupportsReasoning);
  flag("only_reasoning", item.OnlyReasoning);
  if (!item.ReasoningEfforts.empty()) out[kEfforts] = item.ReasoningEfforts;
  text("reasoning_default_effort", item.DefaultEffort);
  flag("supports_images", item.SupportsImages);
  flag("supports_video", item.SupportsVideo);
  number("context_length", item.ContextLength);
  number("max_allowed_size", item.MaxAllowedSize);
  number("max_output_tokens", item.MaxOutputTokens);
  number("max_out_available", item.MaxOutAvailable);
  if (!item.VideoSpecs.empty()) {
    // Held as JSON text; written back as the value itself.
    auto raw = nlohmann::ordered_json::parse(item.VideoSpecs, nullptr, false);
    if (!raw.is_discarded()) out[kVideoSpecs] = std::move(raw);
  }
  return out;
}

nlohmann::ordered_json catalogReplyJson(const std::vector<catalogItem>& catalog) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  nlohmann::ordered_json ids = nlohmann::ordered_json::array();
  for (const catalogItem& item : catalog) {
    items.push_back(catalogItemToJson(item));
    ids.push_back(item.ID);
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["catalog"] = std::move(items);
  out["models"] = std::move(ids);
  return out;
}

Result<catalogItem> catalogItemFromJson(const nlohmann::json& value) { return decodeItem(value, "catalog"); }

Result<catalogItem> catalogItemFromJson(const nlohmann::ordered_json& value) {
  return decodeItem(value, "catalog");
}

}  // namespace velto
