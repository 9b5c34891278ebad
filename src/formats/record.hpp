#pragma once
// Decoding records from JSON objects the lenient way the program's files and
// request bodies are read: member names match without regard to letter case,
// unknown members are ignored, null leaves a field untouched, and a value of the
// wrong type makes the whole record unreadable (the readers return false).
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"

namespace velto {

const Json* memberCI(const Json& object, std::string_view name);
bool readString(const Json& object, std::string_view name, std::string& out);
bool readBool(const Json& object, std::string_view name, bool& out);
bool readStringList(const Json& object, std::string_view name, std::vector<std::string>& out);

// Parses a text holding one JSON value (invalid UTF-8 replaced); nullopt when it does not parse.
std::optional<Json> parseJSONValue(std::string_view text);

}  // namespace velto
