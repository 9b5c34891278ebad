#pragma once
// What a client writer is given for one write, and the model facts writers share.
#include <map>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/catalog_item.hpp"

namespace velto {

// Positions of a catalogue's items by ID, built on the first look-up and again
// whenever the catalogue has been replaced, resized or had an ID changed.
// A copy starts empty: it would index the copy's catalogue, not this one.
class CatalogIndex {
 public:
  CatalogIndex() = default;
  CatalogIndex(const CatalogIndex&) {}
  CatalogIndex& operator=(const CatalogIndex&) { return *this; }

  const catalogItem* find(const std::vector<catalogItem>& catalog, const std::string& id) const;

 private:
  void build(const std::vector<catalogItem>& catalog) const;

  mutable std::shared_mutex mutex_;
  mutable const catalogItem* data_ = nullptr;
  mutable size_t size_ = 0;
  mutable std::unordered_map<std::string, size_t> first_;
};

struct Params {
  std::string Base;                          // trimmed, no trailing "/"
  std::string Key;
  std::string Model;                         // this client's default model
  std::vector<std::string> Models;           // every model to write, page order
  std::vector<catalogItem> Catalog;          // fetched just before the write
  std::map<std::string, std::string> Rates;  // price texts by model id

  CatalogIndex Index{};                      // for itemOf; not part of the request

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
