#pragma once
// Small UTF-8 helpers shared by the YAML reader and writer.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8_encode.hpp"

namespace velto::yaml {

// Bytes of the sequence that starts with this lead byte; a stray byte counts as one.
inline int utf8Width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

using ::velto::appendUTF8;

constexpr char32_t invalidCodePoint = 0xFFFFFFFF;

// Decodes the code point at text[i] and advances i. A byte that does not
// start a well-formed sequence (overlong forms and surrogates included)
// gives invalidCodePoint and advances by one.
inline char32_t nextCodePoint(std::string_view text, size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  int width = utf8Width(lead);
  if (width == 1 || i + static_cast<size_t>(width) > text.size()) {
    ++i;
    return lead < 0x80 ? lead : invalidCodePoint;
  }
  char32_t code = lead & (0x7F >> width);
  for (int k = 1; k < width; ++k) {
    unsigned char c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return invalidCodePoint;
    }
    code = (code << 6) | (c & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[width] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++i;
    return invalidCodePoint;
  }
  i += static_cast<size_t>(width);
  return code;
}

}  // namespace velto::yaml
