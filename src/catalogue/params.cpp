// Catalogue look-ups by hash: writers ask for every model of a catalogue that
// can hold thousands.
#include <algorithm>

#include "catalogue/params.hpp"

namespace velto {

void CatalogIndex::build(const std::vector<catalogItem>& catalog) const {
  first_.clear();
  first_.reserve(catalog.size());
  for (size_t i = 0; i < catalog.size(); ++i) first_.emplace(catalog[i].ID, i);
  data_ = catalog.data();
  size_ = catalog.size();
}

const catalogItem* CatalogIndex::find(const std::vector<catalogItem>& catalog, const std::string& id) const {
  {
    // The common case, a hit in a current index, only reads: the Builds of
    // one request look up their models on several threads at once.
    std::shared_lock read(mutex_);
    if (data_ == catalog.data() && size_ == catalog.size())
      if (auto it = first_.find(id); it != first_.end() && catalog[it->second].ID == id) return &catalog[it->second];
  }
  std::lock_guard lock(mutex_);
  if (data_ != catalog.data() || size_ != catalog.size()) build(catalog);
  if (auto it = first_.find(id); it != first_.end() && catalog[it->second].ID == id) return &catalog[it->second];
  // A miss, or an ID changed in place since the index was built: the catalogue
  // itself decides, and a stale index is rebuilt.
  auto item = std::ranges::find(catalog, id, &catalogItem::ID);
  if (item == catalog.end()) return nullptr;
  build(catalog);
  return &catalog[first_.at(id)];
}

const catalogItem* Params::itemOf(const std::string& model) const { return Index.find(Catalog, model); }

std::shared_ptr<const Params> ParamsByModel::get(const std::string& model) {
  std::lock_guard lock(mutex_);
  auto& slot = live_[model];
  if (auto shared = slot.lock()) return shared;
  auto made = std::make_shared<const Params>(Params{base_, key_, model, models_, catalog_, rates_});
  slot = made;
  return made;
}

}  // namespace velto
