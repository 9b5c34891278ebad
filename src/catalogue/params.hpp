#pragma once
// What a client writer is given for one write, and the model facts writers share.
#include <map>
#include <memory>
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

// One request's Params by default model, made when a write asks for one and
// shared by the writes with that model which are under way at the same time.
// Every Params holds the whole catalogue: made up front, one per model the
// clients were given, they would hold it that many times over.
class ParamsByModel {
 public:
  // The texts and lists are the request's; they must outlive this.
  ParamsByModel(const std::string& base, const std::string& key, const std::vector<std::string>& models,
                const std::vector<catalogItem>& catalog, const std::map<std::string, std::string>& rates)
      : base_(base), key_(key), models_(models), catalog_(catalog), rates_(rates) {}

  std::shared_ptr<const Params> get(const std::string& model);

 private:
  const std::string& base_;
  const std::string& key_;
  const std::vector<std::string>& models_;
  const std::vector<catalogItem>& catalog_;
  const std::map<std::string, std::string>& rates_;
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<const Params>> live_;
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
