#pragma once
#include <string>
#include <string_view>

#include "formats/yaml/node.hpp"

namespace velto::yaml {

// Writes one document. With safe set every text that is not plain is
// double-quoted, the fallback when a styled rendering does not read back.
std::string writeDocument(const YamlNode& doc, bool safe);

}  // namespace velto::yaml

namespace velto::yaml {

// A text that can be written plain and reads back as a string, in YAML 1.2
// and 1.1 alike.
bool plainString(std::string_view text);

}  // namespace velto::yaml
