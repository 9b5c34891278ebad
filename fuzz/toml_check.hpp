#pragma once
// What the TOML fuzz target checks, shared with the test that replays its
// corpus: the TOML line editor behind its validity guard. The input is one byte choosing a writer's sequence of edits, a model id up to
// the first line feed, and the file. Whenever the old file is TOML that
// toml++ reads and the guard lets the edit through, the new file must read
// too and hold everything of the old one outside the tables and keys the
// writer owns; anything else the guard must refuse.
#include <sstream>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "formats/toml_edit.hpp"
#include "toml_writers.hpp"

namespace velto::fuzz {

inline std::optional<toml::table> parseTOMLTable(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline std::string renderTOMLTable(const toml::table& t) {
  std::ostringstream out;
  out << t;
  return out.str();
}

// Drops what the writer owns, so that the rest can be compared whole.
inline void dropOwned(toml::table& root, const TomlOwned& owned) {
  for (const auto& key : owned.topKeys) root.erase(key);
  for (const auto& [table, prefix] : owned.tables) {
    if (prefix.empty()) {
      root.erase(table);
      continue;
    }
    toml::table* parent = root[table].as_table();
    if (!parent) continue;
    for (auto it = parent->begin(); it != parent->end();)
      it = it->first.str().starts_with(prefix) ? parent->erase(it) : std::next(it);
    if (parent->empty()) root.erase(table);  // a parent the writer itself created
  }
  for (const auto& [table, key] : owned.subTables) {
    toml::table* parent = root[table].as_table();
    if (!parent) continue;
    parent->erase(key);
    if (parent->empty()) root.erase(table);
  }
}

// The input: one byte choosing the writer, the model id, a line feed, the file.
inline std::string checkTOML(std::string_view input) {
  if (input.empty()) return "";
  const int writer = static_cast<unsigned char>(input[0]) % 3;
  input.remove_prefix(1);
  const size_t nl = input.find('\n');
  if (nl == std::string_view::npos) return "";
  const std::string model(input.substr(0, nl));
  const std::string_view old = input.substr(nl + 1);

  auto edit = runTomlWriter(writer, old, model);
  auto guarded = tomlGuard("config.toml", old, edit.text, edit.written);
  auto before = parseTOMLTable(old);
  if (!before || !guarded) return "";
  auto after = parseTOMLTable(*guarded);
  if (!after) return "the guard let an unreadable file through";
  dropOwned(*before, edit.owned);
  dropOwned(*after, edit.owned);
  if (renderTOMLTable(*before) != renderTOMLTable(*after)) return "a setting outside the writer's own changed";
  return "";
}

}  // namespace velto::fuzz
