#pragma once
// Implicit typing of plain scalars.
#include <string>
#include <string_view>

namespace velto::yaml {

// The tag a plain scalar reads as under the YAML 1.2 core schema:
// "!!null", "!!bool", "!!int", "!!float" or "!!str".
std::string_view resolvePlain(std::string_view value);

// True when a YAML 1.1 reader would take the text for something other than a
// string (yes, no, on, off, 1_000, 0777, 1:30, 2001-12-14, ...).
bool yaml11NonString(std::string_view value);

}  // namespace velto::yaml

namespace velto {
struct YamlNode;
}

namespace velto::yaml {

// yamlResolvedTag as a view into the node or a constant.
std::string_view resolvedTag(const YamlNode& node);

}  // namespace velto::yaml
