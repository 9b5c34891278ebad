#pragma once
// Reading a client's YAML file into a document the writers can edit.
#include <functional>
#include <string>
#include <string_view>

#include "clients/client.hpp"
#include "formats/yaml/yaml.hpp"
#include "platform/error.hpp"

namespace velto {

// The document of a client file. Blank text, or text holding no document at
// all (only comments), gives a document whose root is a new empty node of
// emptyRoot's kind, with those comments kept above it. A text that does not
// read, or that the writer could not give back with the same data, fails
// with `invalid` followed by "：" and the reason, so it is never rewritten.
Result<YamlNodePtr> readYAMLDocument(std::string_view text, const std::string& invalid, YamlKind emptyRoot);

// How a writer's YAML file is read and checked before it is edited.
struct YamlFileRules {
  std::string invalid;    // the text does not read: "<file> 不是合法 YAML"
  YamlKind root;          // the kind its root must have; a new file starts with an empty one
  std::string wrongRoot;  // the message when the root is of another kind
};

// The steps every YAML writer takes: read the text (readYAMLDocument), check
// the root's kind, let edit change the root, and render the document back.
// Fails with the first step's error; edit's error is passed on unchanged.
Result<std::string> editYAMLText(std::string_view text, const YamlFileRules& rules,
                                 const std::function<Status(const YamlNodePtr& root)>& edit);
// The same for the file at path, given as the one file of a write.
Result<FileMap> editYAMLFile(const std::string& path, const YamlFileRules& rules,
                             const std::function<Status(const YamlNodePtr& root)>& edit);

// The parsed document's root when the text reads as one YAML document with
// a root; nothing otherwise. For the Managed tests, which never fail.
YamlNodePtr yamlRootOrNull(std::string_view text);

}  // namespace velto
