// tomlQuote: a TOML basic string that every TOML 1.0 reader loads.
//
// TOML knows only \b \t \n \f \r \" \\ \uXXXX and \UXXXXXXXX, so bell,
// vertical tab, the other control characters and DEL go out as \u00XX
// (\a, \v or \xXX would make the whole file unloadable), and a byte that is
// not part of valid UTF-8 becomes \ufffd, the replacement character.
#include <cstdint>
#include <cstdio>

#include "formats/toml_edit.hpp"
#include "formats/utf8.hpp"

namespace velto {
namespace {

// Code points written as escapes although they are valid: C1 controls,
// format characters, separators other than the ASCII space, surrogates,
// private use. Unassigned code points are not tracked and stay as they are.
constexpr std::pair<char32_t, char32_t> kNonPrintable[] = {
    {0x80, 0xa0},       {0xad, 0xad},       {0x600, 0x605},     {0x61c, 0x61c},     {0x6dd, 0x6dd},
    {0x70f, 0x70f},     {0x890, 0x891},     {0x8e2, 0x8e2},     {0x1680, 0x1680},   {0x180e, 0x180e},
    {0x2000, 0x200f},   {0x2028, 0x202f},   {0x205f, 0x2064},   {0x2066, 0x206f},   {0x3000, 0x3000},
    {0xd800, 0xf8ff},   {0xfdd0, 0xfdef},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
    {0x110cd, 0x110cd}, {0x13430, 0x13438}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
    {0xe0020, 0xe007f}, {0xf0000, 0x10ffff},
};

bool printable(char32_t c) {
  if ((c & 0xfffe) == 0xfffe) return false;  // the noncharacters U+xFFFE and U+xFFFF
  for (auto [lo, hi] : kNonPrintable) {
    if (c < lo) return true;
    if (c <= hi) return false;
  }
  return true;
}

void appendEscape(std::string& out, char32_t c) {
  char buf[12];
  if (c <= 0xffff) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
  else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
  out += buf;
}

bool appendShortEscape(std::string& out, char32_t c) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\b': out += "\\b"; return true;
    case '\f': out += "\\f"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default: return false;
  }
}

}  // namespace

std::string tomlQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = decodeUTF8(text, i, c);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (appendShortEscape(out, c)) {
    } else if (c < 0x20 || c == 0x7f || !printable(c)) {
      appendEscape(out, c);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace velto
