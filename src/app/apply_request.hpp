#pragma once
// The apply operation's request.
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalog_item.hpp"

namespace velto {

struct applyItem {
  std::string ID;     // "id"
  std::string Model;  // "model"
};

struct applyRequest {
  std::string Base;                          // "base"
  std::string Key;                           // "key"
  std::vector<std::string> Models;           // "models"
  std::vector<catalogItem> Catalog;          // "catalog"
  std::map<std::string, std::string> Rates;  // "rates"
  std::vector<applyItem> Items;              // "items"
  bool DryRun = false;  // "dryRun": build and show the changes, write nothing
};

}  // namespace velto
