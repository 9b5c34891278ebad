#pragma once
// The catalogue on the wire and in replies: strict decoding of catalogItem
// records and encoding them back in their declared field order.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalog_item.hpp"
#include "platform/error.hpp"

namespace velto {

// Decodes the relay's reply ({"data":[...]}), then trims the price, type and
// default-effort texts and drops entries with an empty id. The list may come
// back empty. The error is the bare parser text, for the caller to wrap.
Result<std::vector<catalogItem>> parseCatalog(std::string_view body);

// Members in field order; empty texts and lists and absent values left out.
nlohmann::ordered_json catalogItemToJson(const catalogItem& item);

// {"catalog":[...], "models":[ids...]} for the page.
nlohmann::ordered_json catalogReplyJson(const std::vector<catalogItem>& catalog);

// One record as sent back by the page: same keys and type rules as the relay's
// entries (keys in any letter case, null = absent), nothing trimmed or dropped.
Result<catalogItem> catalogItemFromJson(const nlohmann::json& value);
Result<catalogItem> catalogItemFromJson(const nlohmann::ordered_json& value);

}  // namespace velto
