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
// The same with another text in the key's place.
std::string maskKeyIn(std::string_view text, std::string_view key, std::string_view mask);

// Whether a word given where something else belongs is probably a key: it
// starts with "sk-" or "sk_" and goes on, or holds a run of 20 or more letters
// and digits.
bool looksLikeKey(std::string_view word);

// The text with every word that looks like a key masked, for texts whose key
// is not known: words are runs of letters, digits and "-_.~+".
std::string maskKeyLikeWords(std::string_view text);

// An address as it may be shown: the password of its user part, the values of
// query parameters named like a credential, and every word that looks like a
// key masked.
std::string maskAddress(std::string_view address);

}  // namespace velto
