#pragma once
// Reading a client's YAML file into a document the writers can edit.
#include <string>
#include <string_view>

#include "formats/yaml/yaml.hpp"
#include "platform/error.hpp"

namespace velto {

// The document of a client file. Blank text, or text holding no document at
// all (only comments), gives a document whose root is a new empty node of
// emptyRoot's kind, with those comments kept above it. A text that does not
// read, or that the writer could not give back with the same data, fails
// with `invalid` followed by "：" and the reason, so it is never rewritten.
Result<YamlNodePtr> readYAMLDocument(std::string_view text, const std::string& invalid, YamlKind emptyRoot);

// The parsed document's root when the text reads as one YAML document with
// a root; nothing otherwise. For the Managed tests, which never fail.
YamlNodePtr yamlRootOrNull(std::string_view text);

}  // namespace velto
