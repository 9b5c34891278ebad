#pragma once
// The catalogue on the wire and in replies: strict decoding of catalogItem
// records and encoding them back in their declared field order.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalog_item.hpp"
#include "platform/error.hpp"

namespace velto {

// The most models one write takes: every client file lists them all.
inline constexpr size_t kMaxCatalogModels = 5000;

// The models a write asks for, by id.
using ModelPick = std::unordered_set<std::string>;

struct ParsedCatalog {
  std::vector<catalogItem> items;
  size_t listed = 0;  // entries with an id, kept or not
};

// Decodes the relay's reply ({"data":[...]}), then trims the price, type and
// default-effort texts and drops entries with an empty id. The list may come
// back empty. Up to cap entries are kept; past the cap, with a pick, only the
// first entry of each picked id (in catalogue order), and without one nothing
// more: listed tells the caller how many there were. The error is the bare
// reason, for the caller to wrap.
Result<ParsedCatalog> parseCatalog(std::string_view body, const ModelPick* pick = nullptr,
                                   size_t cap = kMaxCatalogModels);

// Members in field order; empty texts and lists and absent values left out.
nlohmann::ordered_json catalogItemToJson(const catalogItem& item);

// {"catalog":[...], "models":[ids...]} for the page.
nlohmann::ordered_json catalogReplyJson(const std::vector<catalogItem>& catalog);

// One record as sent back by the page: same keys and type rules as the relay's
// entries (keys in any letter case, null = absent), nothing trimmed or dropped.
Result<catalogItem> catalogItemFromJson(const nlohmann::json& value);
Result<catalogItem> catalogItemFromJson(const nlohmann::ordered_json& value);

}  // namespace velto
