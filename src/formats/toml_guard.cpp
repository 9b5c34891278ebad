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

// Equal values, written alike (inline or not, integers in the same base).
bool same(const toml::node& a, const toml::node& b) {
  if (a.type() != b.type()) return false;
  if (const toml::table* t = a.as_table()) {
    const toml::table* u = b.as_table();
    if (t->is_inline() != u->is_inline() || t->size() != u->size()) return false;
    for (const auto& [key, value] : *t) {
      const toml::node* other = u->get(key.str());
      if (!other || !same(value, *other)) return false;
    }
    return true;
  }
  if (const toml::array* x = a.as_array()) {
    const toml::array* y = b.as_array();
    if (x->size() != y->size()) return false;
    for (size_t i = 0; i < x->size(); ++i)
      if (!same(*x->get(i), *y->get(i))) return false;
    return true;
  }
  if (const auto* s = a.as_string()) return s->get() == b.as_string()->get();
  if (const auto* i = a.as_integer()) return i->get() == b.as_integer()->get() && i->flags() == b.as_integer()->flags();
  if (const auto* f = a.as_boolean()) return f->get() == b.as_boolean()->get();
  return canonical(a) == canonical(b);  // floats, dates and times
}

// Every value of `expected` stands, the same, at its place in `root`. The
// tables of `expected` that are not inline only lead to the values.
bool holdsAll(const toml::table& expected, const toml::table& root) {
  for (const auto& [key, value] : expected) {
    const toml::node* got = root.get(key.str());
    if (!got) return false;
    const toml::table* table = value.as_table();
    if (table && !table->is_inline()) {
      if (!got->as_table() || !holdsAll(*table, *got->as_table())) return false;
    } else if (!same(value, *got)) {
      return false;
    }
  }
  return true;
}

// All written values read back at once: they make one document of their own
// (unless two of them clash, as the same key written twice), whose every value
// must stand in the new one.
bool holdsAllAtOnce(const toml::table& root, const std::vector<TomlWritten>& written) {
  std::string doc;
  for (const auto& w : written) doc += w.key + " = " + w.rawValue + "\n";
  Parsed expected = parseTOML(doc);
  return expected.table && holdsAll(*expected.table, root);
}

}  // namespace

Result<std::string> tomlGuard(const std::string& label, std::string_view oldText, std::string newText,
                              const std::vector<TomlWritten>& written) {
  Parsed parsed = parseTOML(newText);
  if (parsed.table && holdsAllAtOnce(*parsed.table, written)) return newText;
  // A file that was no valid TOML before is not held to it after; the old
  // text is parsed only here, when the new one fails.
  if (!parseTOML(oldText).table) return newText;
  if (!parsed.table) return fail(label + " 改写后不是合法 TOML，已放弃写入：" + parsed.problem);
  // One by one, to name the first value that is not read back.
  for (const auto& w : written)
    if (!holds(*parsed.table, w)) return fail(label + " 改写后读不回写入的 " + w.key + "，已放弃写入");
  return newText;
}

}  // namespace velto
