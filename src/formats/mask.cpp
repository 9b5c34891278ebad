#include "formats/mask.hpp"

#include <algorithm>
#include <vector>

#include "formats/json.hpp"
#include "formats/toml_edit.hpp"
#include "formats/utf8.hpp"

namespace velto {
namespace {

constexpr std::string_view kEllipsis = "…";

// Byte offsets where each character starts (an invalid byte counts as one).
std::vector<size_t> characterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    char32_t c;
    size_t len = decodeUTF8(text, i, c);
    i += len ? len : 1;
  }
  return starts;
}

std::string unquoted(std::string quoted) {
  if (quoted.size() >= 2) quoted = quoted.substr(1, quoted.size() - 2);
  return quoted;
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::string maskKey(std::string_view key) {
  const std::vector<size_t> starts = characterStarts(key);
  if (starts.size() < 12) return std::string(kEllipsis);
  return std::string(key.substr(0, starts[3])) + std::string(kEllipsis) +
         std::string(key.substr(starts[starts.size() - 4]));
}

std::string maskKeyIn(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.empty()) return out;
  const std::string mask = maskKey(key);
  std::vector<std::string> forms = {std::string(key), unquoted(encodeJSON(Json(std::string(key)), -1).value_or("")),
                                    unquoted(tomlQuote(key)), replaceAll(std::string(key), "'", "''")};
  // Longer forms first, so that a form holding another is masked whole.
  std::ranges::sort(forms, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& form : forms)
    if (!form.empty()) out = replaceAll(std::move(out), form, mask);
  return out;
}

}  // namespace velto
