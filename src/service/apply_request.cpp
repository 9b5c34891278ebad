#include "service/apply_request.hpp"

#include <functional>

#include "catalogue/catalog_json.hpp"
#include "formats/json_depth.hpp"
#include "formats/record.hpp"
#include "formats/text.hpp"

namespace velto {

namespace {

bool decodeRates(const Json& body, std::map<std::string, std::string>& rates) {
  const Json* v = memberCI(body, "rates");
  if (!v || v->is_null()) return true;
  if (!v->is_object()) return false;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it->is_null()) { rates[it.key()] = ""; continue; }
    if (!it->is_string()) return false;
    rates[it.key()] = it->get<std::string>();
  }
  return true;
}

bool decodeList(const Json& body, const char* name, const std::function<bool(const Json&)>& each) {
  const Json* v = memberCI(body, name);
  if (!v || v->is_null()) return true;
  if (!v->is_array()) return false;
  for (const auto& item : *v)
    if (!each(item)) return false;
  return true;
}

// Reading the body: each entry of the top-level "catalog" list is checked as
// soon as it is complete and left out of the tree.
class CatalogDropper {
 public:
  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    if (depth == 1 && event == Event::key) {
      inCatalog_ = asciiLower(parsed.get<std::string>()) == "catalog";
      listed_ = false;
    } else if (depth == 1 && event == Event::array_start && inCatalog_) {
      listed_ = true;
    } else if (depth == 2 && listed_ && (event == Event::object_end || event == Event::array_end || event == Event::value)) {
      if (!parsed.is_null() && !catalogItemFromJson(parsed)) broken_ = true;
      return false;
    }
    return true;
  }
  bool broken() const { return broken_; }

 private:
  bool inCatalog_ = false;  // the value being read is the root's "catalog"
  bool listed_ = false;     // ... and it is a list
  bool broken_ = false;
};

}  // namespace

std::optional<applyRequest> decodeApplyText(std::string_view text) {
  if (jsonNestedDeeper(text, kMaxJSONDepth)) return std::nullopt;
  CatalogDropper dropper;
  Json body;
  try {
    body = Json::parse(sanitizeUTF8(text), std::ref(dropper));
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (dropper.broken()) return std::nullopt;
  return decodeApply(body);
}

std::optional<applyRequest> decodeApply(const Json& body) {
  applyRequest r;
  if (body.is_null()) return r;
  if (!body.is_object()) return std::nullopt;
  bool ok = readString(body, "base", r.Base) && readString(body, "key", r.Key) && readBool(body, "dryRun", r.DryRun) &&
            readStringList(body, "models", r.Models) && decodeRates(body, r.Rates) &&
            // Checked, not kept: the write uses the catalogue fetched for it.
            decodeList(body, "catalog", [](const Json& j) { return j.is_null() || catalogItemFromJson(j).has_value(); }) &&
            decodeList(body, "items", [&](const Json& j) {
              applyItem item;
              if (!j.is_null() && (!j.is_object() || !readString(j, "id", item.ID) || !readString(j, "model", item.Model)))
                return false;
              r.Items.push_back(item);
              return true;
            });
  if (!ok) return std::nullopt;
  return r;
}

std::optional<syncRequest> decodeSync(const Json& body) {
  syncRequest r;
  if (body.is_null()) return r;
  if (!body.is_object()) return std::nullopt;
  if (!readString(body, "base", r.Base) || !readString(body, "key", r.Key) || !readBool(body, "dryRun", r.DryRun))
    return std::nullopt;
  return r;
}

}  // namespace velto
