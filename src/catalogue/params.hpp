#pragma once
// What a client writer is given for one write, and the model facts writers share.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalog_item.hpp"

namespace velto {

struct Params {
  std::string Base;                          // trimmed, no trailing "/"
  std::string Key;
  std::string Model;                         // this client's default model
  std::vector<std::string> Models;           // every model to write, page order
  std::vector<catalogItem> Catalog;          // fetched just before the write
  std::map<std::string, std::string> Rates;  // price texts by model id

  const catalogItem* itemOf(const std::string& model) const;  // nullptr when absent
  std::string openaiBase() const;
  std::string rateHint(const std::string& model) const;
};

struct AgentModels {
  std::vector<std::string> models;
  std::string primary;
};

std::vector<std::string> orderedModels(const std::string& model, const std::vector<std::string>& models);
AgentModels agentModels(const Params& p);
std::string claudeFamilyTier(const std::string& model);
const std::set<std::string>& knownEfforts();

}  // namespace velto
