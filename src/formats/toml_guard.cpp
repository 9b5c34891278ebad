// tomlGuard: the line editor does not parse, so on some valid files (a table
// already defined inline or by dotted keys, a header-like line inside a
// multi-line string) its edits would give a file the client refuses, or put a
// value where the client never looks. Every TOML writer's result is therefore
// parsed and read back before it is handed on.
#include <cstdint>
#include <sstream>
#include <unordered_map>

#include <toml++/toml.h>

#include "formats/toml_edit.hpp"
#include "formats/toml_reason.hpp"

namespace velto {
namespace {

struct Parsed {
  std::optional<toml::table> table;
  std::string problem;  // the parser's reason with its position, when table is empty
};

Parsed parseTOML(std::string_view text) {
  try {
    return {toml::parse(text), {}};
  } catch (const std::exception& e) {
    return {std::nullopt, tomlSyntaxReason(e)};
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
  const std::string key = w.fullKey();
  auto path = keyPath(key);
  Parsed expected = parseTOML(key + " = " + w.rawValue);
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
  for (const auto& w : written) doc += w.fullKey() + " = " + w.rawValue + "\n";
  Parsed expected = parseTOML(doc);
  return expected.table && holdsAll(*expected.table, root);
}

// ---- The quick read-back --------------------------------------------------
// Writers give plain texts almost always: bare or basic-quoted key parts and
// basic strings of printable ASCII or decimal integers as values. Those are
// read here without the parser; any other key is read by keyPath and any
// other value by the parser, once per distinct text.

bool bareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A basic string at the start of `s` made of printable ASCII and the short
// escapes, decoded into `out`; moves `s` past it. False for anything else.
bool plainBasicString(std::string_view& s, std::string& out) {
  out.clear();
  if (!s.starts_with('"')) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    size_t run = i;
    while (run < s.size() && s[run] >= 0x20 && s[run] <= 0x7e && s[run] != '"' && s[run] != '\\') ++run;
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) return false;
    if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (s[i] != '\\' || ++i == s.size()) return false;
    switch (s[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return false;
}

// One plain key part at the start of `key`, decoded into `part`; moves `key` past it.
bool plainKeyPart(std::string_view& key, std::string& part) {
  if (plainBasicString(key, part)) return true;
  size_t n = 0;
  while (n < key.size() && bareKeyChar(key[n])) ++n;
  if (n == 0) return false;
  part.assign(key.substr(0, n));
  key.remove_prefix(n);
  return true;
}

// The table the previous key's last part was looked up in, and that key's
// text up to and with the dot before its last part. Writers note the keys of
// one section one after the other, so most keys share it.
struct LastParent {
  std::string_view prefix;
  const toml::table* table = nullptr;
};

// The node at a key of dotted parts with nothing around the dots, each bare or
// a plain basic string, walked as the key is read: nullptr when nothing is
// there, nullopt when the key is not of that form.
std::optional<const toml::node*> plainNodeAt(const toml::table& root, std::string_view key, std::string& part,
                                             LastParent& last) {
  if (!last.prefix.empty() && key.starts_with(last.prefix)) {
    std::string_view rest = key.substr(last.prefix.size());
    if (plainKeyPart(rest, part) && rest.empty()) return last.table ? last.table->get(part) : nullptr;
  }
  const std::string_view whole = key;
  const toml::node* node = &root;
  for (size_t partStart = 0;;) {
    if (!plainKeyPart(key, part)) return std::nullopt;
    if (!key.empty() && !key.starts_with('.')) return std::nullopt;
    const toml::table* table = node ? node->as_table() : nullptr;
    node = table ? table->get(part) : nullptr;
    if (key.empty()) {
      last = {whole.substr(0, partStart), table};
      return node;
    }
    key.remove_prefix(1);
    partStart = whole.size() - key.size();
  }
}

// The table the previous key written inside a table was looked up in: a
// writer notes the keys of one table one after the other.
struct LastTable {
  const std::string* name = nullptr;
  const toml::table* table = nullptr;
};

// The node of a key written inside a table: the table found once for all its
// keys, the key read as one plain part, or else the whole key by keyPath.
const toml::node* nodeInTable(const toml::table& root, const TomlWritten& w, std::string& part, LastTable& last) {
  if (last.name != w.table.get()) {
    LastParent unused;
    std::optional<const toml::node*> at = plainNodeAt(root, *w.table, part, unused);
    if (!at) {
      auto path = keyPath(*w.table);
      at = path ? nodeAt(root, *path) : nullptr;
    }
    last = {w.table.get(), *at ? (*at)->as_table() : nullptr};
  }
  std::string_view key = w.key;
  if (plainKeyPart(key, part) && key.empty()) return last.table ? last.table->get(part) : nullptr;
  auto path = keyPath(w.fullKey());
  return path ? nodeAt(root, *path) : nullptr;
}

// "0" or a decimal integer without leading zeros that fits in 64 bits.
std::optional<int64_t> plainInteger(std::string_view s) {
  const bool negative = s.starts_with('-');
  std::string_view digits = s.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && s != "0")) return std::nullopt;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// Whether `got` is the value the plain text `raw` means; nullopt when the text is not plain.
std::optional<bool> plainValueIs(std::string_view raw, const toml::node& got, std::string& scratch) {
  std::string_view rest = raw;
  if (plainBasicString(rest, scratch)) {
    if (!rest.empty()) return std::nullopt;
    const auto* s = got.as_string();
    return s && s->get() == scratch;
  }
  if (auto n = plainInteger(raw)) {
    const auto* i = got.as_integer();
    return i && i->get() == *n && i->flags() == toml::value_flags::none;
  }
  if (raw == "true" || raw == "false") {
    const auto* b = got.as_boolean();
    return b && b->get() == (raw == "true");
  }
  return std::nullopt;
}

// Every written value stands, one by one, where it was written. Passing this
// is enough for the full read-back to pass too; failing it proves nothing.
bool holdsEachQuickly(const toml::table& root, const std::vector<TomlWritten>& written) {
  std::unordered_map<std::string_view, Parsed> parsedValues;
  std::string scratch;
  LastParent last;
  LastTable lastTable;
  for (const auto& w : written) {
    const toml::node* got = nullptr;
    if (w.table) {
      got = nodeInTable(root, w, scratch, lastTable);
    } else if (auto plain = plainNodeAt(root, w.key, scratch, last)) {
      got = *plain;
    } else if (auto path = keyPath(w.key)) {
      got = nodeAt(root, *path);
    }
    if (!got) return false;
    if (auto is = plainValueIs(w.rawValue, *got, scratch)) {
      if (!*is) return false;
      continue;
    }
    auto [it, added] = parsedValues.try_emplace(w.rawValue);
    if (added) it->second = parseTOML("v = " + w.rawValue);
    const toml::node* want = it->second.table ? it->second.table->get("v") : nullptr;
    if (!want || !same(*want, *got)) return false;
  }
  return true;
}

}  // namespace

Result<std::string> tomlGuard(const std::string& label, std::string_view oldText, std::string newText,
                              const std::vector<TomlWritten>& written) {
  Parsed parsed = parseTOML(newText);
  if (parsed.table && holdsEachQuickly(*parsed.table, written)) return newText;
  if (parsed.table && holdsAllAtOnce(*parsed.table, written)) return newText;
  // A file that was no valid TOML before is not held to it after; the old
  // text is parsed only here, when the new one fails.
  if (!parseTOML(oldText).table) return newText;
  if (!parsed.table) return fail(label + " 改写后不是合法 TOML，已放弃写入：" + parsed.problem);
  // One by one, to name the first value that is not read back.
  for (const auto& w : written)
    if (!holds(*parsed.table, w)) return fail(label + " 改写后读不回写入的 " + w.fullKey() + "，已放弃写入");
  return newText;
}

}  // namespace velto
