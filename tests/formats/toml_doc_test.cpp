// TomlDoc makes many edits on one split of the text; every sequence of edits
// must give the text that re-splitting after each edit gives. The reference
// below is that straightforward algorithm, kept here to check against.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "formats/toml_edit.hpp"

namespace velto {
namespace {

namespace reference {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
    lines.emplace_back(text.substr(start, nl - start));
  lines.emplace_back(text.substr(start));
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string withoutTrailingFeeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

std::string closeLoneCR(std::string text) { return text.ends_with('\r') ? text + "\n" : text; }

std::string setTop(const std::string& text, const std::string& key, const std::string& value) {
  const std::string line = key + " = " + value;
  auto lines = split(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (t.empty() || t.front() == '#') continue;
    if (headerOf(t)) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), line);
      return join(lines);
    }
    if (auto kv = splitKV(t); kv && kv->key == key) {
      lines[i] = line;
      return join(lines);
    }
  }
  std::string kept = withoutTrailingFeeds(text);
  return kept.empty() ? line + "\n" : kept + "\n" + line + "\n";
}

std::string setSection(const std::string& text, const std::string& name, const TomlPairs& pairs) {
  std::vector<std::string> body;
  for (const auto& [k, v] : pairs) body.push_back(k + " = " + v);
  auto lines = split(text);
  size_t at = 0;
  while (at < lines.size() && headerOf(lines[at]) != name) ++at;
  if (at == lines.size()) {
    std::string block = "[" + name + "]\n" + join(body);
    std::string kept = withoutTrailingFeeds(text);
    return kept.empty() ? block + "\n" : kept + "\n\n" + block + "\n";
  }
  size_t next = at + 1;
  while (next < lines.size() && !headerOf(lines[next])) ++next;
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(at + 1));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end());
  return closeLoneCR(join(out));
}

std::string removeSections(const std::string& text, const std::string& prefix) {
  std::vector<std::string> kept;
  bool dropping = false;
  for (const auto& line : split(text)) {
    if (auto name = headerOf(line)) dropping = name->starts_with(prefix);
    if (!dropping) kept.push_back(line);
  }
  return closeLoneCR(join(kept));
}

}  // namespace reference

struct SetTop {
  std::string key, value;
};
struct SetSection {
  std::string name;
  TomlPairs pairs;
};
struct RemovePrefix {
  std::string prefix;
};
using Op = std::variant<SetTop, SetSection, RemovePrefix>;

std::string byReference(std::string text, const std::vector<Op>& ops) {
  for (const auto& op : ops) {
    if (auto* t = std::get_if<SetTop>(&op)) text = reference::setTop(text, t->key, t->value);
    if (auto* s = std::get_if<SetSection>(&op)) text = reference::setSection(text, s->name, s->pairs);
    if (auto* r = std::get_if<RemovePrefix>(&op)) text = reference::removeSections(text, r->prefix);
  }
  return text;
}

std::string byDoc(const std::string& text, const std::vector<Op>& ops) {
  TomlDoc doc(text);
  for (const auto& op : ops) {
    if (auto* t = std::get_if<SetTop>(&op)) doc.setTop(t->key, t->value);
    if (auto* s = std::get_if<SetSection>(&op)) doc.setSection(s->name, s->pairs);
    if (auto* r = std::get_if<RemovePrefix>(&op))
      doc.removeSections([&](std::string_view n) { return n.starts_with(r->prefix); });
  }
  return doc.text();
}

const std::vector<std::string> kFiles = {
    "",
    "\n\n\n",
    "\r",
    "a = 1",
    "# only a comment\n\n",
    "default_model = \"old\"\n\n[providers.velto]\ntype = \"x\"\n# mine\n\n[models.\"velto/a\"]\nmodel = \"a\"\n",
    "[models.\"velto/a\"]\nm = 1\n\n[models.other]\nk = 2\n[models.\"velto/b\"]\n",
    "top = 1\r\n\r\n[providers.velto]\r\ntype = \"x\"\r\n\r\n[models.\"velto/a\"]\r\nm = 1\r\n",
    "[providers.velto] # note\nk = 1\n[[providers.velto]]\nk = 2\n[ models.\"velto/z\" ]\nq = 1",
    "[models]\ndefault = \"x\"\nother = 1\n[model.\"velto/a\"]\n[model.\"velto/a\".sub]\nz = 1\n\n\n",
    "s = \"\"\"\n[providers.velto]\n\"\"\"\n[t]\nx = 1\r",
    "a = 1\r\n[models.\"velto/a\"]\r\nm = 1\r",
};

const TomlPairs kPairs = {{"type", "\"openai\""}, {"api_key", "\"k\""}};

std::vector<Op> modelTables(const std::string& prefix, int n) {
  std::vector<Op> ops;
  for (int i = 0; i < n; ++i) ops.push_back(SetSection{prefix + tomlQuote("velto/m" + std::to_string(i)), kPairs});
  return ops;
}

std::vector<Op> concat(std::vector<Op> a, const std::vector<Op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TomlDoc, AnySequenceOfEditsGivesTheTextOfEditingOneAtATime) {
  const std::vector<std::vector<Op>> sequences = {
      // the writers' own sequences
      concat({SetTop{"default_model", "\"velto/m0\""}, SetSection{"providers.velto", kPairs},
              RemovePrefix{"models.\"velto/"}},
             modelTables("models.", 3)),
      concat({SetSection{"models", {{"default", "\"velto/m0\""}}}, RemovePrefix{"model.\"velto/"}},
             modelTables("model.", 3)),
      {SetTop{"model_provider", "\"velto\""}, SetTop{"model", "\"m\""}, SetTop{"model_catalog_json", "\"c\""},
       SetSection{"model_providers.velto", kPairs}},
      // appends before rewriting what was the last section; the same name twice; empty bodies
      {SetSection{"new", kPairs}, SetSection{"t", {}}, SetSection{"providers.velto", {}},
       SetSection{"new", {{"x", "1"}}}, SetSection{"empty", {}}, SetSection{"empty", kPairs}},
      // a removal that leaves a lone CR, then edits at the end
      {RemovePrefix{"models"}, SetTop{"a", "2"}, SetTop{"b", "3"}, SetSection{"t", kPairs}},
      {RemovePrefix{"models"}, SetTop{"a", "2"}},
      {SetSection{"t", {}}, SetSection{"models.\"velto/a\"", {}}},
      {RemovePrefix{""}, SetTop{"top", "0"}, SetSection{"z", {}}},
      // lines that are not plain key lines: headers and line feeds inside values,
      // a name whose header reads back as another name
      {SetSection{"providers.velto", {{"v", "[\n\"a\",\n]\n[injected]\nq = 1"}}}, SetSection{"injected", kPairs},
       SetTop{"x", "1\n[top.injected]"}, SetSection{"top.injected", {}}},
      {SetSection{" spaced ", kPairs}, SetSection{"spaced", {{"y", "2"}}}, SetSection{" spaced ", {}},
       SetSection{"a\nb", kPairs}, SetSection{"b", kPairs}, SetSection{"[arr]", kPairs}, SetSection{"arr", {}}},
      {SetTop{"[k", "v]"}, SetTop{"late", "1"}, SetSection{"k", kPairs}},
  };
  for (const auto& file : kFiles)
    for (size_t i = 0; i < sequences.size(); ++i)
      EXPECT_EQ(byDoc(file, sequences[i]), byReference(file, sequences[i])) << "sequence " << i << " on:\n" << file;
}

TEST(TomlDoc, AThousandTablesInOnePass) {
  const std::string file = kFiles[5];
  std::vector<Op> ops = concat({RemovePrefix{"models.\"velto/"}}, modelTables("models.", 1000));
  ops.push_back(SetSection{"models." + tomlQuote("velto/m500"), {{"replaced", "true"}}});
  EXPECT_EQ(byDoc(file, ops), byReference(file, ops));
}

}  // namespace
}  // namespace velto
