#pragma once
// What the request fuzz target checks, shared with the test that replays its
// corpus: what the service decodes from outside: request bodies
// (apply, settings, restore, clipboard) and the relay's catalogue reply. No
// input may crash; every catalogue that decodes is written in the page's form
// and decodes from it to the same records.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalog_json.hpp"
#include "formats/record.hpp"
#include "service/apply_request.hpp"
#include "service/request_body.hpp"

namespace velto::fuzz {

inline std::string encoded(const OrderedJson& value) { return encodeJSON(value, -1).value_or("(not encodable)"); }

// The models reply's catalogue, read back as if the relay had sent it.
inline std::string checkCatalogRoundTrip(const std::vector<catalogItem>& items) {
  const OrderedJson reply = catalogReplyJson(items);
  OrderedJson relay = OrderedJson::object();
  relay["data"] = reply["catalog"];
  auto again = parseCatalog(encoded(relay));
  if (!again || encoded(catalogReplyJson(again->items)) != encoded(reply))
    return "the models reply's catalogue does not decode to the same records";
  return "";
}

inline std::string checkApply(const std::optional<Json>& body) {
  auto request = body ? decodeApply(*body) : std::nullopt;
  if (!request || body->is_null()) return "";
  // decodeApply checks the page's catalogue without keeping it.
  const Json* catalog = memberCI(*body, "catalog");
  if (!catalog || !catalog->is_array()) return "";
  for (const auto& record : *catalog) {
    if (record.is_null()) continue;
    auto item = catalogItemFromJson(record);
    if (!item) return "the apply body was taken with a catalogue record that does not decode";
    auto back = catalogItemFromJson(catalogItemToJson(*item));
    if (!back || catalogItemToJson(*back) != catalogItemToJson(*item))
      return "a catalogue record of the apply body does not survive its own form";
  }
  return "";
}

inline std::string checkRequest(std::string_view text) {
  auto body = parseJSONValue(text);
  if (std::string broken = checkApply(body); !broken.empty()) return broken;
  std::string a, b;
  decodeTextMembers(body, {{"base", &a}, {"key", &b}});
  decodeTextMembers(body, {{"id", &a}, {"mode", &b}});
  if (auto catalog = parseCatalog(text)) return checkCatalogRoundTrip(catalog->items);
  return "";
}

}  // namespace velto::fuzz
