#include "clients/yaml_file.hpp"

#include "formats/text.hpp"

namespace velto {

Result<YamlNodePtr> readYAMLDocument(std::string_view text, const std::string& invalid, YamlKind emptyRoot) {
  auto fresh = [&] { return emptyRoot == YamlKind::Sequence ? yamlSequence() : yamlMapping(); };
  if (trimSpace(text).empty()) return yamlDocument(fresh());
  auto doc = parseYAML(text);
  if (!doc) return wrapError(invalid, doc.error());
  // Whatever the reader made of the file must come back out unchanged before
  // any of it is edited; otherwise the write would quietly alter the rest.
  if (auto same = yamlWritesBack(*doc, text); !same) return wrapError(invalid, same.error());
  YamlNodePtr document = *doc;
  if (document->content.empty()) document->content.push_back(fresh());
  else if (!document->content.front()) document->content.front() = fresh();
  return document;
}

YamlNodePtr compactDocument(const YamlNodePtr& doc) { return yamlClone(doc); }

YamlNodePtr yamlRootOrNull(std::string_view text) {
  if (trimSpace(text).empty()) return nullptr;
  auto doc = parseYAML(text);
  if (!doc || !*doc || (*doc)->kind != YamlKind::Document || (*doc)->content.empty()) return nullptr;
  return (*doc)->content.front();
}

}  // namespace velto
