#include "formats/glob.hpp"

#include <cctype>
#include <optional>

namespace velto {

namespace {

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Matches c against the set starting after "[" at pattern[i]; the index past
// its "]" when c is in it, 0 when not, nothing when the "[" opens no set.
std::optional<size_t> matchSet(std::string_view pattern, size_t i, char c, bool& in) {
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < pattern.size(); first = false) {
    if (pattern[i] == ']' && !first) {
      in = found != negated && c != '/';
      return i + 1;
    }
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 2;
    }
    ++i;
    const char f = folded(c);
    if ((f >= folded(low) && f <= folded(high)) || (c >= low && c <= high)) found = true;
  }
  return std::nullopt;
}

bool matchFrom(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  while (pi < p.size()) {
    const char pc = p[pi];
    if (pc == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      for (size_t k = ti;; ++k) {
        if (matchFrom(p, pi, t, k)) return true;
        if (k >= t.size() || t[k] == '/') return false;
      }
    }
    if (ti >= t.size()) return false;
    if (pc == '?') {
      if (t[ti] == '/') return false;
      ++pi;
    } else if (pc == '[') {
      bool in = false;
      auto next = matchSet(p, pi + 1, t[ti], in);
      if (next) {
        if (!in) return false;
        pi = *next;
      } else {
        if (t[ti] != '[') return false;  // an unclosed "[" is itself
        ++pi;
      }
    } else {
      char literal = pc;
      if (pc == '\\' && pi + 1 < p.size()) literal = p[++pi];
      if (folded(literal) != folded(t[ti])) return false;
      ++pi;
    }
    ++ti;
  }
  return ti == t.size();
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view text) { return matchFrom(pattern, 0, text, 0); }

}  // namespace velto
