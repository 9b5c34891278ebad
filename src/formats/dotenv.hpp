#pragma once
// dotenv files: one variable line replaced, every other line kept.
#include <string>
#include <string_view>

namespace velto {

// Drops every line that, trimmed, starts with name followed by "=", drops
// blank lines at the end, and appends "name=value" (verbatim) as the last line.
std::string envWithKV(std::string_view text, std::string_view name, std::string_view value);

}  // namespace velto
