// The quick JSON reader. It gives the tree the full reader gives, numbers
// converted to doubles afterwards: integers are read as integers first (so
// "-0" is 0), a duplicate member keeps its last value, and members are added
// at the end of their object when they come sorted, as the program writes them.
#include "formats/json_quick.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "formats/utf8.hpp"
#include "formats/yaml/text.hpp"

namespace velto {
namespace {

class QuickReader {
 public:
  QuickReader(std::string_view text, int depthLimit) : s_(text), limit_(depthLimit) {}

  std::optional<Json> read() {
    Json root;
    space();
    if (!value(root, 0)) return std::nullopt;
    space();
    if (i_ != s_.size()) return std::nullopt;
    return root;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int limit_;

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > limit_) return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    ++i_;
    space();
    if (at('}')) return ++i_, true;
    for (;;) {
      std::string key;
      if (!at('"') || !string(key)) return false;
      space();
      if (!at(':')) return false;
      ++i_;
      space();
      // A key met again keeps its first place and takes the new value.
      Json& slot = members.emplace_hint(members.end(), std::move(key), nullptr)->second;
      if (!value(slot, depth)) return false;
      space();
      if (at('}')) return ++i_, true;
      if (!at(',')) return false;
      ++i_;
      space();
    }
  }

  bool array(Json& out, int depth) {
    if (depth > limit_) return false;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    ++i_;
    space();
    if (at(']')) return ++i_, true;
    for (;;) {
      if (!value(items.emplace_back(), depth)) return false;
      space();
      if (at(']')) return ++i_, true;
      if (!at(',')) return false;
      ++i_;
      space();
    }
  }

  bool hex4(char32_t& out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      out = out * 16 + static_cast<char32_t>(d);
    }
    i_ += 4;
    return true;
  }

  // \uXXXX, a surrogate pair written as two of them.
  bool unicodeEscape(std::string& out) {
    char32_t cp;
    if (!hex4(cp) || (cp >= 0xdc00 && cp <= 0xdfff)) return false;
    if (cp >= 0xd800 && cp <= 0xdbff) {
      char32_t low;
      if (!literal("\\u") || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    yaml::appendUTF8(out, cp);
    return true;
  }

  bool escape(std::string& out) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return unicodeEscape(out);
      default: return false;
    }
  }

  bool string(std::string& out) {
    ++i_;
    for (;;) {
      size_t run = i_;
      while (run < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[run]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++run;
      }
      out.append(s_.substr(i_, run - i_));
      i_ = run;
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        char32_t cp;
        const size_t len = decodeUTF8(s_, i_, cp);
        if (len == 0) return false;
        out.append(s_.substr(i_, len));
        i_ += len;
      } else {
        return false;  // a control character
      }
    }
  }

  size_t digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ - start;
  }

  bool number(Json& out) {
    const size_t start = i_;
    const bool negative = at('-');
    if (negative) ++i_;
    if (at('0')) ++i_;
    else if (digits() == 0) return false;
    bool integer = true;
    if (at('.')) {
      ++i_;
      if (digits() == 0) return false;
      integer = false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (digits() == 0) return false;
      integer = false;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    if (integer) {
      if (negative) {
        int64_t n;
        if (auto r = std::from_chars(first, last, n); r.ec == std::errc() && r.ptr == last)
          return out = static_cast<double>(n), true;
      } else {
        uint64_t n;
        if (auto r = std::from_chars(first, last, n); r.ec == std::errc() && r.ptr == last)
          return out = static_cast<double>(n), true;
      }
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return false;
    out = d;
    return true;
  }
};

}  // namespace

std::optional<Json> readJSONQuickly(std::string_view text, int depthLimit) {
  return QuickReader(text, depthLimit).read();
}

}  // namespace velto
