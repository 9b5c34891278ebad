#include "formats/text.hpp"

#include <array>

namespace velto {
namespace {

// Multi-byte UTF-8 encodings of the Unicode white-space characters.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
};
constexpr std::string_view kIdeographicSpace = "\u3000";

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.front())) return 1;
  if (s.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  for (auto w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}

size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.back())) return 1;
  if (s.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  for (auto w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string_view trimSpaceView(std::string_view text) {
  while (size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

std::string trimSpace(std::string_view text) { return std::string(trimSpaceView(text)); }

// Relays publish their address for OpenAI clients with "/v1" at the end; the
// program adds that part itself. Only a path's last segment is taken, never a
// host named "v1".
std::string trimBase(std::string_view text) {
  std::string base = withoutTrailingSlashes(trimSpace(text));
  const size_t scheme = base.find("://");
  const size_t path = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (base.ends_with("/v1") && path != std::string::npos && path <= base.size() - 3)
    base = withoutTrailingSlashes(std::string_view(base).substr(0, base.size() - 3));
  return base;
}

std::string withoutTrailingSlashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace velto
