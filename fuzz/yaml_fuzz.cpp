// libFuzzer target for the YAML reader and writer: any text either is
// refused or reads into trees that keep every comment of the text, whose
// written form reads back to the same data and the same comments, and
// reading and writing that written form again gives the same text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/yaml/scanner.hpp"
#include "formats/yaml/yaml.hpp"

namespace {

// Every non-blank character of every comment, sorted: comments may be
// re-indented or joined on one line, never lost.
void commentChars(const velto::YamlNode& n, std::string& out, int depth = 0) {
  if (depth > 1000) return;
  for (const velto::YamlText* text : {&n.headComment, &n.lineComment, &n.footComment})
    for (char c : *text)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  for (const auto& child : n.content)
    if (child) commentChars(*child, out, depth + 1);
}

std::string sortedComments(const velto::YamlNode& doc) {
  std::string out;
  commentChars(doc, out);
  std::sort(out.begin(), out.end());
  return out;
}

std::string sortedInputComments(std::string_view text) {
  auto scanned = velto::yaml::scan(text);
  std::string out;
  if (!scanned) return out;
  auto add = [&](std::string_view s) {
    for (char c : s)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  };
  for (const auto& line : scanned->lines) add(line.text);
  for (const auto& token : scanned->tokens) add(token.lineComment);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = velto::parseYAMLStream(text);
  if (!docs) return 0;
  if (docs->size() <= 1) {
    auto single = velto::parseYAML(text);
    if (!single || sortedComments(**single) != sortedInputComments(text)) std::abort();
  }
  for (const auto& doc : *docs) {
    std::string once = velto::writeYAML(doc);
    auto back = velto::parseYAML(once);
    if (!back) std::abort();
    if (!velto::yamlSameData(doc, *back)) std::abort();
    if (sortedComments(*doc) != sortedComments(**back)) std::abort();
    // Text already in the writer's layout comes back unchanged.
    if (velto::writeYAML(*back) != once) std::abort();
    if (!velto::renderYAML(doc)) std::abort();
  }
  return 0;
}
