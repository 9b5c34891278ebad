#pragma once
// Why the TOML reader refused a text, in the user's words.
#include <exception>
#include <string>

namespace velto {

// "第 3 行第 7 列，键后面缺少等号": the line and column the reader stopped at
// (from a toml::parse_error) and the kind of fault; any other exception gives
// the kind alone.
std::string tomlSyntaxReason(const std::exception& e);

}  // namespace velto
