#pragma once
#include <cstddef>
#include <string_view>

namespace velto {

// Decodes one strict UTF-8 sequence at text[i]; gives its length, or 0 when
// the byte does not start a valid sequence (overlong, surrogate, truncated,
// above U+10FFFF).
inline size_t decodeUTF8(std::string_view text, size_t i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  size_t len;
  char32_t min;
  if (b0 < 0x80) { out = b0; return 1; }
  if ((b0 & 0xe0) == 0xc0) { len = 2; min = 0x80; out = b0 & 0x1f; }
  else if ((b0 & 0xf0) == 0xe0) { len = 3; min = 0x800; out = b0 & 0x0f; }
  else if ((b0 & 0xf8) == 0xf0) { len = 4; min = 0x10000; out = b0 & 0x07; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    out = (out << 6) | (byte(i + k) & 0x3f);
  }
  if (out < min || out > 0x10ffff || (out >= 0xd800 && out <= 0xdfff)) return 0;
  return len;
}

}  // namespace velto
