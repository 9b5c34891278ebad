#include "service/apply_request.hpp"

#include <functional>

#include "catalogue/catalog_json.hpp"
#include "formats/record.hpp"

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

}  // namespace

std::optional<applyRequest> decodeApply(const Json& body) {
  applyRequest r;
  if (body.is_null()) return r;
  if (!body.is_object()) return std::nullopt;
  bool ok = readString(body, "base", r.Base) && readString(body, "key", r.Key) && readBool(body, "dryRun", r.DryRun) &&
            readStringList(body, "models", r.Models) && decodeRates(body, r.Rates) &&
            decodeList(body, "catalog", [&](const Json& j) {
              if (j.is_null()) { r.Catalog.emplace_back(); return true; }
              auto item = catalogItemFromJson(j);
              if (item) r.Catalog.push_back(*item);
              return item.has_value();
            }) &&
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
