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

namespace {

Result<std::string> editDocument(Result<YamlNodePtr> read, const YamlFileRules& rules,
                                 const std::function<Status(const YamlNodePtr& root)>& edit) {
  if (!read) return std::unexpected(read.error());
  YamlNodePtr doc = std::move(*read);
  YamlNodePtr root = rootOf(doc);
  if (!root || root->kind != rules.root) return fail(rules.wrongRoot);
  if (rules.dropOld) {
    rules.dropOld(root);
    doc = yamlClone(doc);  // the read's tree goes with the last node that held it
    root = rootOf(doc);
  }
  if (auto edited = edit(root); !edited) return std::unexpected(edited.error());
  return renderYAML(doc);
}

}  // namespace

Result<std::string> editYAMLText(std::string_view text, const YamlFileRules& rules,
                                 const std::function<Status(const YamlNodePtr& root)>& edit) {
  return editDocument(readYAMLDocument(text, rules.invalid, rules.root), rules, edit);
}

Result<FileMap> editYAMLFile(const std::string& path, const YamlFileRules& rules,
                             const std::function<Status(const YamlNodePtr& root)>& edit) {
  std::string old = readText(path);
  auto read = readYAMLDocument(old, rules.invalid, rules.root);
  // The tree holds copies of what it needs; the old text, as large as the
  // new one, would otherwise stay through the edit and the render.
  std::string().swap(old);
  auto text = editDocument(std::move(read), rules, edit);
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
