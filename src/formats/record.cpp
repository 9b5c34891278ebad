#include "formats/record.hpp"

#include <algorithm>
#include <cctype>

#include "formats/json_depth.hpp"

namespace velto {

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const Json* memberCI(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(std::string(name)); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (equalFold(it.key(), name)) return &it.value();
  return nullptr;
}

bool readString(const Json& object, std::string_view name, std::string& out) {
  const Json* v = memberCI(object, name);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool readBool(const Json& object, std::string_view name, bool& out) {
  const Json* v = memberCI(object, name);
  if (!v || v->is_null()) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool readStringList(const Json& object, std::string_view name, std::vector<std::string>& out) {
  const Json* v = memberCI(object, name);
  if (!v || v->is_null()) return true;
  if (!v->is_array()) return false;
  std::vector<std::string> items;
  for (const auto& item : *v) {
    if (!item.is_string()) return false;
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return true;
}

std::optional<Json> parseJSONValue(std::string_view text) {
  if (jsonNestedDeeper(text, kMaxJSONDepth)) return std::nullopt;
  try {
    return Json::parse(sanitizeUTF8(text));
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace velto
