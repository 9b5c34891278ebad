#include <map>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

YamlNodePtr make(YamlKind kind) {
  auto n = std::make_shared<YamlNode>();
  n->kind = kind;
  return n;
}

YamlNodePtr cloneInto(const YamlNodePtr& node, std::map<const YamlNode*, YamlNodePtr>& copies) {
  if (!node) return nullptr;
  auto copy = std::make_shared<YamlNode>(*node);
  copies[node.get()] = copy;
  for (auto& child : copy->content) child = cloneInto(child, copies);
  if (copy->alias) {
    auto it = copies.find(copy->alias.get());
    if (it != copies.end()) copy->alias = it->second;
  }
  return copy;
}

}  // namespace

YamlNodePtr yamlScalar(std::string value, std::string tag, YamlStyle style) {
  auto n = make(YamlKind::Scalar);
  n->value = std::move(value);
  n->tag = std::move(tag);
  n->style = style;
  return n;
}

YamlNodePtr yamlMapping() { return make(YamlKind::Mapping); }
YamlNodePtr yamlSequence() { return make(YamlKind::Sequence); }

YamlNodePtr yamlDocument(YamlNodePtr root) {
  auto n = make(YamlKind::Document);
  if (root) n->content.push_back(std::move(root));
  return n;
}

YamlNodePtr yamlClone(const YamlNodePtr& node) {
  std::map<const YamlNode*, YamlNodePtr> copies;
  return cloneInto(node, copies);
}

YamlNodePtr rootOf(const YamlNodePtr& node) {
  if (node && node->kind == YamlKind::Document && !node->content.empty()) return node->content.front();
  return node;
}

}  // namespace velto
