#pragma once
// What the JSONC fuzz target checks, shared with the test that replays its
// corpus: the comment walker and the JSON reader and writer. Any text: the
// walker splits it into output and comments without losing or inventing a byte; a text that reads as an object is written in
// the tool's layout, which reads back to the same value and is a fixed point;
// moving comments to the top of a rewritten file twice changes nothing more.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"

namespace velto::fuzz {

// Each check gives the property the input broke, or "" when it holds.
inline std::string checkWalk(std::string_view text) {
  std::vector<std::string> comments;
  const std::string out = walkJSONC(text, [&](const std::string& c) { comments.push_back(c); });
  // Every byte goes either to the output or to one comment; the line feed
  // that ends a line comment goes to both.
  size_t total = out.size();
  for (const auto& c : comments) {
    if (!c.starts_with("//") && !c.starts_with("/*")) return "a comment that does not start with // or /*";
    total += c.size();
    if (c.starts_with("//") && c.ends_with('\n')) --total;
  }
  if (total != text.size()) return "bytes lost or invented by the comment walk";
  if (stripJSONC(text) != out) return "stripJSONC differs from the walk";
  if (extractJSONCComments(text) != comments) return "extractJSONCComments differs from the walk";
  return "";
}

// The file a JSONC writer leaves: comments on top, then the rendered object.
inline std::optional<std::string> rewrite(std::string_view old) {
  auto value = parseJSONObject(old, "fuzz.json");
  if (!value) return std::nullopt;
  return withLeadingComments(old, renderJSON(*value));
}

inline std::string checkJSONC(std::string_view text) {
  if (std::string broken = checkWalk(text); !broken.empty()) return broken;
  auto value = parseJSONObject(text, "fuzz.json");
  if (!value) return "";
  const std::string rendered = renderJSON(*value);
  auto back = parseJSONObject(rendered, "fuzz.json");
  if (!back || *back != *value) return "the rendered object does not read back to the same value";
  if (renderJSON(*back) != rendered) return "rendering the read-back object changes the text";
  auto once = rewrite(text);
  auto twice = once ? rewrite(*once) : std::nullopt;
  auto thrice = twice ? rewrite(*twice) : std::nullopt;
  if (!thrice || *thrice != *twice) return "moving comments to the top again changes the file";
  return "";
}

}  // namespace velto::fuzz
