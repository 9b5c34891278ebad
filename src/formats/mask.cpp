#include "formats/mask.hpp"

#include <algorithm>
#include <vector>

#include "formats/json.hpp"
#include "formats/text.hpp"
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

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool wordChar(char c) { return alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+'; }

constexpr size_t kKeyLikeRun = 20;

// Query parameter names under which addresses carry a credential.
bool credentialName(std::string_view name) {
  const std::string lower = asciiLower(name);
  if (lower == "t") return true;
  for (std::string_view part : {"key", "token", "secret", "pass", "auth", "sig"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

// Masks the password in "scheme://user:password@host".
std::string withoutPassword(std::string address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const size_t at = address.rfind('@', end);
  if (at == std::string::npos || at < start) return address;
  const size_t colon = address.find(':', start);
  if (colon == std::string::npos || colon > at) return address;
  return address.replace(colon + 1, at - colon - 1, maskKey(address.substr(colon + 1, at - colon - 1)));
}

// Masks the values of the query parameters named like a credential.
std::string withoutCredentialParams(std::string address) {
  size_t pos = address.find('?');
  while (pos != std::string::npos && pos < address.size()) {
    const size_t nameStart = pos + 1;
    size_t end = address.find_first_of("&#", nameStart);
    if (end == std::string::npos) end = address.size();
    const size_t eq = address.find('=', nameStart);
    if (eq != std::string::npos && eq < end && credentialName(address.substr(nameStart, eq - nameStart))) {
      const std::string masked = maskKey(address.substr(eq + 1, end - eq - 1));
      address.replace(eq + 1, end - eq - 1, masked);
      end = eq + 1 + masked.size();
    }
    if (end >= address.size() || address[end] == '#') break;
    pos = end;
  }
  return address;
}

}  // namespace

std::string maskKey(std::string_view key) {
  const std::vector<size_t> starts = characterStarts(key);
  if (starts.size() < 12) return std::string(kEllipsis);
  return std::string(key.substr(0, starts[3])) + std::string(kEllipsis) +
         std::string(key.substr(starts[starts.size() - 4]));
}

std::string maskKeyIn(std::string_view text, std::string_view key) { return maskKeyIn(text, key, maskKey(key)); }

std::string maskKeyIn(std::string_view text, std::string_view key, std::string_view mask) {
  std::string out(text);
  if (key.empty()) return out;
  std::vector<std::string> forms = {std::string(key), unquoted(encodeJSON(Json(std::string(key)), -1).value_or("")),
                                    unquoted(tomlQuote(key)), replaceAll(std::string(key), "'", "''")};
  // Longer forms first, so that a form holding another is masked whole; a key
  // that no writer escapes has one form only.
  std::ranges::sort(forms, [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  for (const auto& form : forms)
    if (!form.empty()) out = replaceAll(std::move(out), form, mask);
  return out;
}

bool looksLikeKey(std::string_view word) {
  const std::string lower = asciiLower(word.substr(0, 3));
  // The prefix alone is no key: it is what a masked key shows ("sk-…abcd").
  if ((lower == "sk-" || lower == "sk_") && word.size() > 3) return true;
  size_t run = 0;
  for (char c : word) {
    run = alnum(c) ? run + 1 : 0;
    if (run >= kKeyLikeRun) return true;
  }
  return false;
}

std::string maskKeyLikeWords(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!wordChar(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && wordChar(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    out += looksLikeKey(word) ? maskKey(word) : std::string(word);
    i = end;
  }
  return out;
}

std::string maskAddress(std::string_view address) {
  return maskKeyLikeWords(withoutCredentialParams(withoutPassword(std::string(address))));
}

}  // namespace velto
