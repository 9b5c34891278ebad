#include "catalogue/catalog_json.hpp"

#include <limits>
#include <optional>

#include "formats/json.hpp"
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

void normalise(catalogItem& item) {
  item.Credits = trimSpace(item.Credits);
  item.LandingRate = trimSpace(item.LandingRate);
  item.Type = trimSpace(item.Type);
  item.DefaultEffort = trimSpace(item.DefaultEffort);
}

// The relay's reply read as a stream of parser events: only the entry of
// "data" being read is held as a JSON value, so a reply of many small entries
// costs the items kept, not a tree of the whole text. Root keys match in any
// letter case and the last "data" wins; the first fault in that list, or a
// root that is not an object, fails the reply, after a syntax error.
class CatalogReader {
 public:
  using J = nlohmann::ordered_json;

  CatalogReader(const ModelPick* pick, size_t cap) : pick_(pick), cap_(cap) {}

  bool null() { return scalar(J()); }
  bool boolean(bool v) { return scalar(J(v)); }
  bool number_integer(J::number_integer_t v) { return scalar(J(v)); }
  bool number_unsigned(J::number_unsigned_t v) { return scalar(J(v)); }
  bool number_float(J::number_float_t v, const std::string&) { return scalar(J(v)); }
  bool string(std::string& v) { return scalar(J(std::move(v))); }
  bool binary(J::binary_t&) { return scalar(J()); }  // a text never holds one
  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (!open_.empty()) key_ = std::move(k);
    else if (depth_ == 1 && rootIsObject_) dataNext_ = asciiLower(k) == "data";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const J::exception& e) {
    syntax_ = jsonSyntaxReason(e);
    return false;
  }

  Result<ParsedCatalog> finish() {
    if (syntax_) return fail(*syntax_);
    if (rootFault_) return std::unexpected(*rootFault_);
    if (dataFault_) return std::unexpected(*dataFault_);
    return std::move(read_);
  }

 private:
  bool scalar(J v) {
    if (!open_.empty()) add(std::move(v));
    else if (depth_ == 0) root(v);
    else if (depth_ == 1 && dataNext_) startData(v);
    else if (depth_ == 2 && inData_) entryDone(v);
    return true;
  }

  bool open(J container) {
    if (!open_.empty()) {
      open_.push_back(&add(std::move(container)));
    } else if (depth_ == 0) {
      root(container);
    } else if (depth_ == 1 && dataNext_) {
      startData(container);
    } else if (depth_ == 2 && inData_) {
      entry_ = std::move(container);
      open_.push_back(&entry_);
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (!open_.empty()) {
      open_.pop_back();
      if (open_.empty()) {
        entryDone(entry_);
        entry_ = J();
      }
    } else if (depth_ == 1) {
      inData_ = false;
    }
    return true;
  }

  // Into the innermost open container of the entry being read.
  J& add(J v) {
    J& parent = *open_.back();
    if (parent.is_object()) return parent[key_] = std::move(v);
    return parent.emplace_back(std::move(v));
  }

  void root(const J& v) {
    rootIsObject_ = v.is_object();
    if (!rootIsObject_ && !v.is_null()) rootFault_ = fail("顶层应为对象，收到" + kindOf(v)).error();
  }

  // A new "data" value replaces what an earlier one gave.
  void startData(const J& v) {
    read_ = {};
    dataFault_.reset();
    index_ = 0;
    picking_ = false;
    kept_.clear();
    inData_ = v.is_array();
    if (!inData_ && !v.is_null()) dataFault_ = wrongType(std::string(), "data", "列表", v).error();
  }

  void entryDone(const J& v) {
    const size_t i = index_++;
    if (dataFault_ || v.is_null()) return;  // null decodes to an entry without id
    auto item = decodeItem(v, "data[" + std::to_string(i) + "]");
    if (!item) {
      dataFault_ = item.error();
      return;
    }
    if (item->ID.empty()) return;
    normalise(*item);
    keep(std::move(*item));
  }

  // Every item up to the cap; past it, only the first entry of each picked
  // model (nothing more without a pick: the caller refuses the catalogue).
  void keep(catalogItem item) {
    if (++read_.listed == cap_ + 1 && pick_) {
      picking_ = true;
      std::vector<catalogItem> all = std::move(read_.items);
      read_.items.clear();
      for (auto& earlier : all) pickItem(std::move(earlier));
    }
    if (picking_) pickItem(std::move(item));
    else if (read_.listed <= cap_) read_.items.push_back(std::move(item));
  }

  void pickItem(catalogItem item) {
    if (pick_->contains(item.ID) && kept_.insert(item.ID).second) read_.items.push_back(std::move(item));
  }

  const ModelPick* pick_;
  const size_t cap_;
  int depth_ = 0;
  bool rootIsObject_ = false;
  bool dataNext_ = false;  // the value that follows is the root's "data"
  bool inData_ = false;    // inside the "data" list: its entries are at depth 2
  J entry_;
  std::vector<J*> open_;  // the entry's open containers, innermost last
  std::string key_;       // the member the next value of an open object goes to
  size_t index_ = 0;
  bool picking_ = false;
  std::unordered_set<std::string> kept_;
  ParsedCatalog read_;
  std::optional<std::string> syntax_;
  std::optional<Error> rootFault_, dataFault_;
};

}  // namespace

Result<ParsedCatalog> parseCatalog(std::string_view body, const ModelPick* pick, size_t cap) {
  if (jsonNestedDeeper(body, kMaxDepth)) return fail("JSON 嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  CatalogReader reader(pick, cap);
  nlohmann::ordered_json::sax_parse(body, &reader);
  return reader.finish();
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
