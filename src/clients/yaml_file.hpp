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

// The document copied into memory of its own, for a writer that has taken
// its old entries out. Those are most of a file it wrote before, and a tree
// read from a file keeps all the memory of the read while any of its nodes
// is in use: through the build of the new entries and the read-back of the
// result, both as large again.
YamlNodePtr compactDocument(const YamlNodePtr& doc);

// The parsed document's root when the text reads as one YAML document with
// a root; nothing otherwise. For the Managed tests, which never fail.
YamlNodePtr yamlRootOrNull(std::string_view text);

}  // namespace velto
