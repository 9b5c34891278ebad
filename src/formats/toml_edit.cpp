// The TOML line editor. Every function splits the text on "\n", looks at each
// line on its own and joins the lines back with "\n".
#include "formats/toml_edit.hpp"

namespace velto {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines.push_back(text.substr(start));
  return lines;
}

template <class Lines>
std::string joinLines(const Lines& lines) {
  size_t size = lines.size();
  for (const auto& line : lines) size += std::string_view(line).size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

bool blankOrComment(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

std::string keyLine(std::string_view key, std::string_view rawValue) {
  std::string line(key);
  line += " = ";
  line += rawValue;
  return line;
}

std::string_view withoutTrailingFeeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Dropping a file's last section takes the final line feed with it; in a CR LF
// file that would leave a lone CR at the end, which no TOML reader accepts.
std::string closeLoneCR(std::string text) {
  if (text.ends_with('\r')) text += '\n';
  return text;
}

// A header line may end in a comment; "#" inside a quoted key part is no comment.
std::string_view withoutComment(std::string_view line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == '\\' && quote == '"') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return line.substr(0, i);
    }
  }
  return line;
}

}  // namespace

std::optional<std::string> headerOf(std::string_view line) {
  std::string_view t = trim(line);
  if (!t.starts_with('[')) return std::nullopt;
  t = trim(withoutComment(t));
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  std::string_view name = trim(t.substr(1, t.size() - 2));
  if (name.starts_with('[')) {  // [[array.of.tables]]
    name = trim(name.substr(1));
    if (name.ends_with(']')) name.remove_suffix(1);
  }
  return std::string(name);
}

std::optional<TomlKV> splitKV(std::string_view line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      return TomlKV{std::string(trim(line.substr(0, i))), std::string(trim(line.substr(i + 1)))};
    }
  }
  return std::nullopt;
}

std::string tomlTopValue(std::string_view text, std::string_view key) {
  std::string section;
  for (std::string_view line : splitLines(text)) {
    std::string_view t = trim(line);
    if (blankOrComment(t)) continue;
    if (auto name = headerOf(t)) {
      section = *name;
      continue;
    }
    if (!section.empty()) continue;
    if (auto kv = splitKV(t); kv && kv->key == key) return kv->value;
  }
  return {};
}

std::string tomlSetTop(std::string_view text, std::string_view key, std::string_view rawValue) {
  std::string newLine = keyLine(key, rawValue);
  std::vector<std::string_view> lines = splitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (blankOrComment(t)) continue;
    if (headerOf(t)) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), newLine);
      return joinLines(lines);
    }
    if (auto kv = splitKV(t); kv && kv->key == key) {
      lines[i] = newLine;
      return joinLines(lines);
    }
  }
  std::string_view kept = withoutTrailingFeeds(text);
  if (kept.empty()) return newLine + "\n";
  return std::string(kept) + "\n" + newLine + "\n";
}

std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs) {
  std::vector<std::string> body;
  for (const auto& [key, value] : pairs) body.push_back(keyLine(key, value));

  std::vector<std::string_view> lines = splitLines(text);
  size_t at = 0;
  while (at < lines.size() && headerOf(lines[at]) != name) ++at;
  if (at == lines.size()) {
    std::string block = "[" + std::string(name) + "]\n" + joinLines(body);
    std::string_view kept = withoutTrailingFeeds(text);
    if (kept.empty()) return block + "\n";
    return std::string(kept) + "\n\n" + block + "\n";
  }
  size_t next = at + 1;
  while (next < lines.size() && !headerOf(lines[next])) ++next;

  std::vector<std::string_view> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(at + 1));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end());
  return closeLoneCR(joinLines(out));
}

std::string tomlRemoveSections(std::string_view text, const std::function<bool(std::string_view)>& drop) {
  std::vector<std::string_view> kept;
  bool dropping = false;
  for (std::string_view line : splitLines(text)) {
    if (auto name = headerOf(line)) dropping = drop(*name);
    if (!dropping) kept.push_back(line);
  }
  return closeLoneCR(joinLines(kept));
}

bool tomlHasSection(std::string_view text, std::string_view name) {
  for (std::string_view line : splitLines(text)) {
    std::string_view t = trim(line);
    if (!t.starts_with('[')) continue;
    t.remove_prefix(1);
    if (t.ends_with(']')) t.remove_suffix(1);
    if (t == name) return true;
  }
  return false;
}

void TomlEdit::setTop(const std::string& key, const std::string& rawValue) {
  text = tomlSetTop(text, key, rawValue);
  written.push_back({key, rawValue});
}

void TomlEdit::setSection(const std::string& name, const TomlPairs& pairs) {
  text = tomlSetSection(text, name, pairs);
  for (const auto& [key, value] : pairs) written.push_back({name + "." + key, value});
}

}  // namespace velto
