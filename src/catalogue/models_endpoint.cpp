#include "catalogue/models_endpoint.hpp"

#include "catalogue/catalog_json.hpp"

namespace velto {

ModelsAnswer answerModels(std::string base, const std::string& key, const FetchOptions& options) {
  while (base.ends_with('/')) base.pop_back();
  if (base.empty() || key.empty()) return {400, "缺 base 或 key", {}};
  auto catalog = fetchModels(base, key, options);
  if (!catalog) return {502, catalog.error().message, {}};
  return {200, "", catalogReplyJson(*catalog)};
}

}  // namespace velto
