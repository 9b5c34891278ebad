#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "formats/json.hpp"
#include "formats/utf8.hpp"

namespace velto {

namespace {

// UTF-16 code units of one code point, for member ordering.
void appendUTF16(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

std::u16string utf16Key(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t len = decodeUTF8(s, i, cp);
    if (len == 0) { cp = 0xFFFD; len = 1; }
    appendUTF16(cp, out);
    i += len;
  }
  return out;
}

bool plainASCII(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

template <class Out>
void writeString(std::string_view s, Out& out) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t run = i;
    while (run < s.size() && plainASCII(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    char32_t cp;
    size_t len = decodeUTF8(s, i, cp);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      default:
        if (cp < 0x20) {
          out += "\\u00";
          out += hex[cp >> 4];
          out += hex[cp & 0xF];
        } else {
          out.append(s.data() + i, len);
        }
    }
    i += len;
  }
  out += '"';
}

// Shortest text that reads back as the same double: plain notation from 1e-6
// up to 1e21, exponent notation outside (1e+21, 1e-7).
template <class Out>
bool writeDouble(double d, Out& out) {
  if (!std::isfinite(d)) return false;
  char buf[64];
  const double absolute = std::fabs(d);
  if (absolute >= 1e-6 && absolute < 1e16) {
    // Below 1e16 the shortest fixed form has no padding digits to invent.
    auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, fixed.ptr);
    return true;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // shortest digits: [-]d[.ddd]e(+|-)XX
  const double mag = std::fabs(d);
  const auto e = sci.find('e');
  if (mag != 0 && (mag < 1e-6 || mag >= 1e21)) {
    if (sci[e + 2] == '0' && e + 3 < sci.size()) sci.erase(e + 2, 1);
    out += sci;
    return true;
  }
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (std::isdigit(static_cast<unsigned char>(sci[i]))) digits += sci[i];
  const int exp = std::stoi(sci.substr(e + 1));
  if (d < 0) out += '-';
  if (mag == 0) {
    out += '0';
  } else if (exp >= 0) {
    const size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return true;
}

// UTF-8 byte order and UTF-16 code-unit order differ only when a key holds a
// character at or above U+E000 (lead bytes 0xEE and up).
bool needsUTF16Order(std::string_view key) {
  return std::ranges::any_of(key, [](char c) { return static_cast<unsigned char>(c) >= 0xEE; });
}

template <class Int, class Out>
void writeInteger(Int n, Out& out) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// A sink that only counts what would be written, so that the text can be
// made in one block of its final size: a text grown by doubling holds up to
// three times its size while it grows.
struct Measure {
  size_t bytes = 0;
  void operator+=(char) { ++bytes; }
  void operator+=(std::string_view s) { bytes += s.size(); }
  void append(const char*, size_t n) { bytes += n; }
  void append(const char* from, const char* to) { bytes += static_cast<size_t>(to - from); }
  void append(size_t n, char) { bytes += n; }
  size_t size() const { return bytes; }
  void resize(size_t n) { bytes = n; }
};

template <class J, class Out = std::string>
struct Writer {
  int indent;
  Out out;

  void newline(int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth * indent), ' ');
  }

  bool value(const J& v, int depth) {
    switch (v.type()) {
      case J::value_t::object: return object(v, depth);
      case J::value_t::array: return array(v, depth);
      case J::value_t::string: writeString(v.template get_ref<const std::string&>(), out); return true;
      case J::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return true;
      case J::value_t::number_integer: writeInteger(v.template get<int64_t>(), out); return true;
      case J::value_t::number_unsigned: writeInteger(v.template get<uint64_t>(), out); return true;
      case J::value_t::number_float: return writeDouble(v.template get<double>(), out);
      case J::value_t::null: out += "null"; return true;
      default: return false;
    }
  }

  bool array(const J& v, int depth) {
    if (v.empty()) { out += "[]"; return true; }
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ',';
      first = false;
      if (indent >= 0) newline(depth + 1);
      if (!value(item, depth + 1)) return false;
    }
    if (indent >= 0) newline(depth);
    out += ']';
    return true;
  }

  bool member(const std::string& key, const J& v, int depth, bool first) {
    if (!first) out += ',';
    if (indent >= 0) newline(depth + 1);
    writeString(key, out);
    out += indent >= 0 ? ": " : ":";
    return value(v, depth + 1);
  }

  bool object(const J& v, int depth) {
    if (v.empty()) { out += "{}"; return true; }
    out += '{';
    bool first = true;
    auto write = [&](const std::string& key, const J& value) {
      bool ok = member(key, value, depth, first);
      first = false;
      return ok;
    };
    // An OrderedJson keeps its insertion order; a Json object iterates in byte
    // order, which is UTF-16 order unless a key says otherwise: then what was
    // written of the object is taken back and it is written again in order.
    const size_t start = out.size();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if constexpr (std::is_same_v<J, Json>) {
        if (needsUTF16Order(it.key())) {
          out.resize(start);
          first = true;
          return objectInUTF16Order(v, depth, write);
        }
      }
      if (!write(it.key(), it.value())) return false;
    }
    return close(depth, '}');
  }

  template <class Write>
  bool objectInUTF16Order(const J& v, int depth, Write& write) {
    std::vector<std::pair<std::u16string, const std::string*>> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.emplace_back(utf16Key(it.key()), &it.key());
    std::sort(keys.begin(), keys.end());
    for (const auto& [_, key] : keys)
      if (!write(*key, v.at(*key))) return false;
    return close(depth, '}');
  }

  bool close(int depth, char bracket) {
    if (indent >= 0) newline(depth);
    out += bracket;
    return true;
  }
};

// The text of a value, with `end` after it, in a block of its exact size.
template <class J>
std::optional<std::string> encode(const J& value, int indent, std::string_view end = {}) {
  Writer<J, Measure> measured{indent, {}};
  if (!measured.value(value, 0)) return std::nullopt;
  Writer<J> w{indent, {}};
  w.out.reserve(measured.out.size() + end.size());
  w.value(value, 0);
  w.out += end;
  return std::move(w.out);
}

}  // namespace

std::optional<std::string> encodeJSON(const Json& value, int indent) { return encode(value, indent); }
std::optional<std::string> encodeJSON(const OrderedJson& value, int indent) { return encode(value, indent); }

std::string renderJSON(const Json& value) { return encode(value, 2, "\n").value_or("{}"); }

std::string encodeStoreJSON(const OrderedJson& value) {
  auto text = encodeJSON(value, 2);
  return text ? *text : "{}";
}

}  // namespace velto
