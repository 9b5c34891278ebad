// Lookups and edits of mappings and sequences. Keys are matched on their
// scalar text, byte for byte, whatever their style or tag.
#include <string>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

bool isMapping(const YamlNodePtr& node) { return node && node->kind == YamlKind::Mapping; }

// Index of the first key with that text that has a value after it, or npos.
size_t findKey(const YamlNode& mapping, std::string_view key) {
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2)
    if (mapping.content[i] && mapping.content[i]->value == key) return i;
  return std::string::npos;
}

YamlNodePtr newKey(std::string_view key) { return yamlScalar(std::string(key), "!!str"); }

YamlNodePtr collectionUnder(const YamlNodePtr& mapping, std::string_view key, YamlKind kind) {
  size_t i = findKey(*mapping, key);
  if (i != std::string::npos) {
    auto& value = mapping->content[i + 1];
    if (!value || value->kind != kind) value = kind == YamlKind::Mapping ? yamlMapping() : yamlSequence();
    return value;
  }
  auto value = kind == YamlKind::Mapping ? yamlMapping() : yamlSequence();
  mapping->content.push_back(newKey(key));
  mapping->content.push_back(value);
  return value;
}

}  // namespace

YamlNodePtr yamlMapNode(const YamlNodePtr& node, std::string_view key) {
  if (!isMapping(node)) return nullptr;
  size_t i = findKey(*node, key);
  return i == std::string::npos ? nullptr : node->content[i + 1];
}

std::string yamlMapGet(const YamlNodePtr& node, std::string_view key) {
  auto value = yamlMapNode(node, key);
  return value ? value->value : std::string();
}

YamlNodePtr yamlSeqEntryByID(const YamlNodePtr& node, std::string_view id) {
  if (!node || node->kind != YamlKind::Sequence) return nullptr;
  for (const auto& item : node->content)
    if (isMapping(item) && yamlMapGet(item, "id") == id) return item;
  return nullptr;
}

YamlNodePtr yamlMapMap(const YamlNodePtr& mapping, std::string_view key) {
  return collectionUnder(mapping, key, YamlKind::Mapping);
}

YamlNodePtr yamlMapSeq(const YamlNodePtr& mapping, std::string_view key) {
  return collectionUnder(mapping, key, YamlKind::Sequence);
}

void yamlMapSetNode(const YamlNodePtr& mapping, std::string_view key, YamlNodePtr value) {
  if (!value) value = yamlScalar("");
  size_t i = findKey(*mapping, key);
  if (i != std::string::npos) {
    mapping->content[i + 1] = std::move(value);
    return;
  }
  mapping->content.push_back(newKey(key));
  mapping->content.push_back(std::move(value));
}

void yamlMapSetScalar(const YamlNodePtr& mapping, std::string_view key, std::string_view text) {
  size_t i = findKey(*mapping, key);
  if (i == std::string::npos) {
    mapping->content.push_back(newKey(key));
    mapping->content.push_back(yamlScalar(std::string(text), "!!str"));
    return;
  }
  auto& value = mapping->content[i + 1];
  if (!value) value = yamlScalar("", "!!str");
  value->kind = YamlKind::Scalar;
  value->value = std::string(text);
  value->tag = "!!str";
  value->content.clear();
  value->alias.reset();
  if (value->style == YamlStyle::Flow) value->style = YamlStyle::Plain;
}

void yamlMapSetInt(const YamlNodePtr& mapping, std::string_view key, std::int64_t value) {
  yamlMapSetNode(mapping, key, yamlScalar(std::to_string(value), "!!int"));
}

void yamlMapRemove(const YamlNodePtr& mapping, std::string_view key) {
  size_t i = findKey(*mapping, key);
  if (i == std::string::npos) return;
  mapping->content.erase(mapping->content.begin() + static_cast<std::ptrdiff_t>(i),
                         mapping->content.begin() + static_cast<std::ptrdiff_t>(i + 2));
}

}  // namespace velto
