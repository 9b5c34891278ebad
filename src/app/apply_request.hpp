#pragma once
// The apply endpoint's request body, decoded.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalog_item.hpp"
#include "formats/json.hpp"

namespace velto {

struct applyItem {
  std::string ID;
  std::string Model;
};

struct applyRequest {
  std::string Base, Key;
  std::vector<std::string> Models;
  std::vector<catalogItem> Catalog;  // the page's copy; decodeApply checks it but leaves this empty
  std::map<std::string, std::string> Rates;
  std::vector<applyItem> Items;
  bool DryRun = false;  // "dryRun": build and show the changes, write nothing
};

// nullopt when a member has the wrong type; a null body is an empty request.
std::optional<applyRequest> decodeApply(const Json& body);
// The same from the body's text (nullopt also when it is not JSON). The page's
// catalogue is checked entry by entry as it is read and dropped at once: as a
// tree it would take many times its text.
std::optional<applyRequest> decodeApplyText(std::string_view text);

}  // namespace velto
