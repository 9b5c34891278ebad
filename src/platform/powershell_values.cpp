#include "platform/powershell_values.hpp"

#include <algorithm>
#include <cctype>

namespace velto::powershell {
namespace {

bool isNumber(std::string_view s) {
  if (s.starts_with('-')) s.remove_prefix(1);
  return !s.empty() &&
         std::ranges::all_of(s, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

char escaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    default: return c;
  }
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

valueReader::valueReader(const powershellValues& known) {
  for (const auto& [name, value] : known) values_[lower(name)] = value;
}

outcome valueReader::of(const Tokens& tokens, bool asArgument) const {
  if (tokens.size() != 1) return {};
  const token& t = tokens.front();
  std::optional<std::string> value;
  if (t.kind == tokenKind::single) value = t.text;
  else if (t.kind == tokenKind::doubled) value = expanded(t.text);
  else if (t.kind == tokenKind::variable && lower(t.text) == "null") return {outcome::removed, ""};
  else if (t.kind == tokenKind::variable) value = lookup(t.text);
  else if (t.kind == tokenKind::word && (asArgument || isNumber(t.text))) value = t.text;
  if (!value) return {};
  if (value->empty()) return {outcome::removed, ""};
  return {outcome::known, *value};
}

std::optional<std::string> valueReader::text(const Tokens& tokens) const {
  if (tokens.size() != 1) return std::nullopt;
  const token& t = tokens.front();
  if (t.kind == tokenKind::single || t.kind == tokenKind::word) return t.text;
  if (t.kind == tokenKind::doubled) return expanded(t.text);
  return std::nullopt;
}

void valueReader::remember(const std::string& name, const outcome& o) {
  const std::string key = "env:" + lower(name);
  if (o.kind == outcome::known) values_[key] = o.value;
  else values_.erase(key);
}

std::optional<std::string> valueReader::lookup(std::string_view name) const {
  auto it = values_.find(lower(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// A double-quoted text with its escapes and known variables in place.
std::optional<std::string> valueReader::expanded(std::string_view raw) const {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    const char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
    if (c == '`' && next) {
      out += escaped(raw[++i]);
    } else if (c == '"' && next == '"') {
      out += raw[++i];
    } else if (c == '$' && (next == '{' || next == '(' || isNameChar(next))) {
      auto value = reference(raw, i);
      if (!value) return std::nullopt;
      out += *value;
    } else {
      out += c;
    }
  }
  return out;
}

// The value of the variable that raw[i] ($) starts; i ends on its last
// character. A subexpression $( … ) is never known.
std::optional<std::string> valueReader::reference(std::string_view raw, size_t& i) const {
  if (raw[i + 1] == '(') return std::nullopt;
  if (raw[i + 1] == '{') {
    const size_t close = raw.find('}', i);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = raw.substr(i + 2, close - i - 2);
    i = close;
    return lookup(name);
  }
  size_t end = i + 1;
  while (end < raw.size() && isNameChar(raw[end])) ++end;
  if (end + 1 < raw.size() && raw[end] == ':' && isNameChar(raw[end + 1]))
    for (++end; end < raw.size() && isNameChar(raw[end]);) ++end;
  const std::string_view name = raw.substr(i + 1, end - i - 1);
  i = end - 1;
  return lookup(name);
}

}  // namespace velto::powershell
