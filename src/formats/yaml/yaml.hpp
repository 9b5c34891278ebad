#pragma once
// Reading, writing and editing YAML files as node trees that keep comments.
//
// A file is read into a document node whose first child is the root; the
// helpers below edit a few nodes; renderYAML writes the whole tree back and
// refuses to hand out text that would not read back to the same data.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"
#include "formats/yaml/node.hpp"
#include "platform/error.hpp"

namespace velto {

// Reads one document. A text without any document (blank, comments only)
// gives a document node without content that keeps the comments. A text
// holding several documents is refused: writing it back would lose all but
// the first.
Result<YamlNodePtr> parseYAML(std::string_view text);

// Reads every document of a stream.
Result<std::vector<YamlNodePtr>> parseYAMLStream(std::string_view text);

// Writes a node (a document, or any node as the root of one document) and
// checks that the text reads back to the same data.
Result<std::string> renderYAML(const YamlNodePtr& node);

// Ok when renderYAML would give the document out. `source` is the text the
// document was just read from, unedited: when the writer gives back that
// very text, it reads back to what it read the first time, so it is not read
// again.
Status yamlWritesBack(const YamlNodePtr& doc, std::string_view source);

// The writer alone, without the read-back check.
std::string writeYAML(const YamlNodePtr& node);

// Ok when both trees hold the same data: kinds, resolved tags, scalar values,
// anchors' targets and key order. Comments and styles are not compared.
Status yamlSameData(const YamlNodePtr& a, const YamlNodePtr& b);

// The tag a scalar or collection resolves to ("!!str", "!!int", "!!map", ...
// or its explicit tag).
std::string yamlResolvedTag(const YamlNode& node);

// The first child of a document with content; any other node as it is.
YamlNodePtr rootOf(const YamlNodePtr& node);

// A JSON-like value as nodes: object keys in natural order, texts in a style
// that reads back as text, integers and floats tagged as such.
Result<YamlNodePtr> encodeYAML(const Json& value);

// Natural key order of encodeYAML: digit runs compare by value.
bool yamlKeyLess(std::string_view a, std::string_view b);

YamlNodePtr yamlMapNode(const YamlNodePtr& node, std::string_view key);
std::string yamlMapGet(const YamlNodePtr& node, std::string_view key);
YamlNodePtr yamlSeqEntryByID(const YamlNodePtr& node, std::string_view id);

YamlNodePtr yamlMapMap(const YamlNodePtr& mapping, std::string_view key);
YamlNodePtr yamlMapSeq(const YamlNodePtr& mapping, std::string_view key);
void yamlMapSetNode(const YamlNodePtr& mapping, std::string_view key, YamlNodePtr value);
void yamlMapSetScalar(const YamlNodePtr& mapping, std::string_view key, std::string_view text);
void yamlMapSetInt(const YamlNodePtr& mapping, std::string_view key, std::int64_t value);
void yamlMapRemove(const YamlNodePtr& mapping, std::string_view key);

}  // namespace velto
