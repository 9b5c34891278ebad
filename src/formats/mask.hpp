#pragma once
// Showing a key without giving it away.
#include <string>
#include <string_view>

namespace velto {

// The key's first 3 characters, "…" and its last 4; "…" alone for a key of
// fewer than 12 characters.
std::string maskKey(std::string_view key);

// The text with every occurrence of the key masked, as written raw and as the
// JSON, TOML and YAML writers escape it inside a quoted string.
std::string maskKeyIn(std::string_view text, std::string_view key);

}  // namespace velto
