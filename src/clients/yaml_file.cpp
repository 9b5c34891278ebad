#include "clients/yaml_file.hpp"

#include "formats/json.hpp"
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

Result<std::string> editYAMLText(std::string_view text, const YamlFileRules& rules,
                                 const std::function<Status(const YamlNodePtr& root)>& edit) {
  auto doc = readYAMLDocument(text, rules.invalid, rules.root);
  if (!doc) return std::unexpected(doc.error());
  YamlNodePtr root = rootOf(*doc);
  if (!root || root->kind != rules.root) return fail(rules.wrongRoot);
  if (auto edited = edit(root); !edited) return std::unexpected(edited.error());
  return renderYAML(*doc);
}

Result<FileMap> editYAMLFile(const std::string& path, const YamlFileRules& rules,
                             const std::function<Status(const YamlNodePtr& root)>& edit) {
  auto text = editYAMLText(readText(path), rules, edit);
  if (!text) return std::unexpected(text.error());
  return filesOf(NewFile{path, std::move(*text)});
}

YamlNodePtr yamlRootOrNull(std::string_view text) {
  if (trimSpace(text).empty()) return nullptr;
  auto doc = parseYAML(text);
  if (!doc || !*doc || (*doc)->kind != YamlKind::Document || (*doc)->content.empty()) return nullptr;
  return (*doc)->content.front();
}

}  // namespace velto
