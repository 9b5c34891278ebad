// The TOML line editor. The text is split on "\n", each line is looked at on
// its own and the lines are joined back with "\n".
#include "formats/toml_edit.hpp"

#include <algorithm>

#include "formats/text.hpp"

namespace velto {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

bool blankOrComment(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

std::string keyLine(std::string_view key, std::string_view rawValue) {
  std::string line(key);
  line += " = ";
  line += rawValue;
  return line;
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
  for (std::string_view line : linesOf(text)) {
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
  TomlDoc doc{std::string(text)};
  doc.setTop(key, rawValue);
  return doc.text();
}

std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs) {
  TomlDoc doc{std::string(text)};
  doc.setSection(name, pairs);
  return doc.text();
}

std::string tomlRemoveSections(std::string_view text, const std::function<bool(std::string_view)>& drop) {
  TomlDoc doc{std::string(text)};
  doc.removeSections(drop);
  return doc.text();
}

// ---- TomlDoc -----------------------------------------------------------------
// The lines, joined with "\n", are always the text that the one-edit-at-a-time
// algorithm would hold. The index over them (top lines, then sections) stays
// right as long as every added line is one line and no header, except the
// headers of appended sections; an edit that adds anything else is rare and
// re-splits the whole text.

TomlDoc::TomlDoc(std::string text) : given_(std::move(text)) { index(); }

std::string_view TomlDoc::view(const Line& line) const {
  return std::string_view(line.added ? added_ : given_).substr(line.off, line.len);
}

TomlDoc::Line TomlDoc::add(std::string_view line) {
  Line l{added_.size(), line.size(), true};
  added_ += line;
  return l;
}

TomlDoc::Lines TomlDoc::addPairs(const TomlPairs& pairs) {
  Lines out;
  out.reserve(pairs.size() + 2);
  for (const auto& [key, value] : pairs) {
    out.push_back(Line{added_.size(), key.size() + 3 + value.size(), true});
    added_ += key;
    added_ += " = ";
    added_ += value;
  }
  return out;
}

TomlDoc::Lines& TomlDoc::lastLines() { return sections_.empty() ? top_ : sections_.back().body; }

void TomlDoc::index() {
  top_.clear();
  sections_.clear();
  Lines* into = &top_;
  std::string_view text = given_;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    Line line{start, end - start, false};
    if (auto name = headerOf(view(line))) {
      sections_.push_back({std::move(*name), line, {}});
      into = &sections_.back().body;
    } else {
      into->push_back(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  indexNames();
}

void TomlDoc::indexNames() {
  first_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) first_.emplace(sections_[i].name, i);
}

// Dropping or rewriting a file's last section can leave a lone CR at its end,
// which no TOML reader accepts; the line feed goes back after it.
void TomlDoc::closeLoneCR() {
  Lines& last = lastLines();
  const Line* end = !last.empty() ? &last.back() : !sections_.empty() ? &sections_.back().header : nullptr;
  if (end && view(*end).ends_with('\r')) last.push_back(Line{0, 0, true});
}

bool TomlDoc::plain(const Lines& lines) const {
  return std::ranges::none_of(lines, [&](const Line& l) {
    std::string_view v = view(l);
    return v.find('\n') != std::string_view::npos || headerOf(v);
  });
}

void TomlDoc::reindexUnless(bool plain) {
  if (plain) return;
  given_ = text();
  added_.clear();
  index();
}

void TomlDoc::setTop(std::string_view key, std::string_view rawValue) {
  Line line = add(keyLine(key, rawValue));
  const bool isPlain = plain({line});
  for (Line& l : top_) {
    std::string_view t = trim(view(l));
    if (blankOrComment(t)) continue;
    if (auto kv = splitKV(t); kv && kv->key == key) {
      l = line;
      return reindexUnless(isPlain);
    }
  }
  if (sections_.empty()) {
    while (!top_.empty() && top_.back().len == 0) top_.pop_back();
    top_.push_back(line);
    top_.push_back(Line{0, 0, true});
  } else {
    top_.push_back(line);
  }
  reindexUnless(isPlain);
}

void TomlDoc::setSection(std::string_view name, const TomlPairs& pairs) {
  if (auto it = first_.find(std::string(name)); it != first_.end()) {
    Lines lines = addPairs(pairs);
    const bool isPlain = plain(lines);
    sections_[it->second].body = std::move(lines);
    closeLoneCR();
    return reindexUnless(isPlain);
  }
  Lines& last = lastLines();
  while (!last.empty() && last.back().len == 0) last.pop_back();
  if (!sections_.empty() || !top_.empty()) last.push_back(Line{0, 0, true});
  Line header = add("[" + std::string(name) + "]");
  std::optional<std::string> headerName = headerOf(view(header));
  const bool isPlain = headerName == name && view(header).find('\n') == std::string_view::npos;
  Lines body = addPairs(pairs);
  if (body.empty()) body.push_back(Line{0, 0, true});
  body.push_back(Line{0, 0, true});
  sections_.push_back({std::string(name), header, std::move(body)});
  first_.emplace(name, sections_.size() - 1);
  reindexUnless(isPlain && plain(sections_.back().body));
}

void TomlDoc::removeSections(const std::function<bool(std::string_view)>& drop) {
  std::erase_if(sections_, [&](const Section& s) { return drop(s.name); });
  indexNames();
  closeLoneCR();
}

std::string TomlDoc::text() const {
  size_t size = 0;
  auto measure = [&](const Line& l) { size += l.len + 1; };
  std::ranges::for_each(top_, measure);
  for (const auto& s : sections_) {
    measure(s.header);
    std::ranges::for_each(s.body, measure);
  }
  std::string out;
  out.reserve(size);
  bool first = true;
  auto put = [&](const Line& l) {
    if (!first) out += '\n';
    first = false;
    out += view(l);
  };
  std::ranges::for_each(top_, put);
  for (const auto& s : sections_) {
    put(s.header);
    std::ranges::for_each(s.body, put);
  }
  return out;
}

bool tomlHasSection(std::string_view text, std::string_view name) {
  for (std::string_view line : linesOf(text)) {
    std::string_view t = trim(line);
    if (!t.starts_with('[')) continue;
    t.remove_prefix(1);
    if (t.ends_with(']')) t.remove_suffix(1);
    if (t == name) return true;
  }
  return false;
}

std::string TomlEdit::takeText() {
  std::string text = doc_.text();
  // Moved out and gone, so that its blocks go too: a move assignment of an
  // empty text would keep them.
  { TomlDoc gone = std::move(doc_); }
  doc_ = TomlDoc(std::string());
  return text;
}

void TomlEdit::setTop(const std::string& key, const std::string& rawValue) {
  doc_.setTop(key, rawValue);
  written.push_back({key, rawValue});
}

void TomlEdit::setSection(const std::string& name, const TomlPairs& pairs) {
  doc_.setSection(name, pairs);
  auto table = std::make_shared<const std::string>(name);
  for (const auto& [key, value] : pairs) written.push_back({key, value, table});
}

}  // namespace velto
