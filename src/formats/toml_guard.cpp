// tomlGuard: the line editor does not parse, so on some valid files (a table
// already defined inline or by dotted keys, a header-like line inside a
// multi-line string) its edits would give a file the client refuses, or put a
// value where the client never looks. Every TOML writer's result is therefore
// parsed and read back before it is handed on.
#include <sstream>

#include <toml++/toml.h>

#include "formats/toml_edit.hpp"

namespace velto {
namespace {

struct Parsed {
  std::optional<toml::table> table;
  std::string problem;  // the parser's reason with its position, when table is empty
};

Parsed parseTOML(std::string_view text) {
  try {
    return {toml::parse(text), {}};
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return {std::nullopt, "第 " + std::to_string(at.line) + " 行第 " + std::to_string(at.column) + " 列，" +
                              std::string(e.description())};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// Both sides go through the same writer, so equal values give equal texts.
std::string canonical(const toml::node& node) {
  toml::table wrapper;
  wrapper.insert("v", node);
  std::ostringstream out;
  out << wrapper;
  return out.str();
}

// The keys of a dotted TOML key, unquoted and unescaped the way a reader sees them.
std::optional<std::vector<std::string>> keyPath(const std::string& key) {
  Parsed probe = parseTOML(key + " = 0");
  if (!probe.table) return std::nullopt;
  std::vector<std::string> path;
  const toml::table* table = &*probe.table;
  while (table && table->size() == 1) {
    auto entry = table->begin();
    path.emplace_back(entry->first.str());
    table = entry->second.as_table();
  }
  return path;
}

const toml::node* nodeAt(const toml::table& root, const std::vector<std::string>& path) {
  const toml::node* node = &root;
  for (const auto& key : path) {
    const toml::table* table = node->as_table();
    node = table ? table->get(key) : nullptr;
    if (!node) return nullptr;
  }
  return node;
}

bool holds(const toml::table& root, const TomlWritten& w) {
  auto path = keyPath(w.key);
  Parsed expected = parseTOML(w.key + " = " + w.rawValue);
  if (!path || !expected.table) return false;
  const toml::node* want = nodeAt(*expected.table, *path);
  const toml::node* got = nodeAt(root, *path);
  return want && got && canonical(*want) == canonical(*got);
}

}  // namespace

Result<std::string> tomlGuard(const std::string& label, std::string_view oldText, std::string newText,
                              const std::vector<TomlWritten>& written) {
  if (!parseTOML(oldText).table) return newText;
  Parsed parsed = parseTOML(newText);
  if (!parsed.table) return fail(label + " 改写后不是合法 TOML，已放弃写入：" + parsed.problem);
  for (const auto& w : written)
    if (!holds(*parsed.table, w)) return fail(label + " 改写后读不回写入的 " + w.key + "，已放弃写入");
  return newText;
}

}  // namespace velto
