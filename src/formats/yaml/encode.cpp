// JSON-like values as YAML nodes, with map keys in natural order.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "formats/yaml/arena.hpp"
#include "formats/yaml/resolve.hpp"
#include "formats/yaml/text.hpp"
#include "formats/yaml/writer.hpp"
#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) out.push_back(yaml::nextCodePoint(text, i));
  return out;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Letters: ASCII letters and the letters of other scripts; punctuation and
// symbol blocks outside ASCII are not letters.
bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c == yaml::invalidCodePoint || (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF20)) return false;
  return true;
}

std::string floatText(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// The nodes of one value go into one arena, as a read file's do.
class Encoder {
 public:
  explicit Encoder(YamlArena& arena) : arena_(arena) {}

  Result<YamlNodePtr> encode(const Json& value, int depth) {
    if (depth > 500) return fail("YAML 编码失败：嵌套层数过多");
    switch (value.type()) {
      case Json::value_t::object: return object(value, depth);
      case Json::value_t::array: {
        YamlNodePtr seq(arena_.node(YamlKind::Sequence));
        seq->content.reserve(value.size());
        for (const auto& item : value) {
          auto child = encode(item, depth + 1);
          if (!child) return child;
          seq->content.push_back(std::move(*child));
        }
        return seq;
      }
      case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        YamlStyle style = yaml::plainString(text)                 ? YamlStyle::Plain
                          : text.find('\n') != std::string::npos ? YamlStyle::Literal
                                                                 : YamlStyle::DoubleQuoted;
        return scalar(text, "!!str", style);
      }
      case Json::value_t::boolean: return scalar(value.get<bool>() ? "true" : "false", "!!bool");
      case Json::value_t::number_integer: return scalar(std::to_string(value.get<std::int64_t>()), "!!int");
      case Json::value_t::number_unsigned: return scalar(std::to_string(value.get<std::uint64_t>()), "!!int");
      case Json::value_t::number_float: return scalar(floatText(value.get<double>()), "!!float");
      case Json::value_t::null: return scalar("null", "!!null");
      default: return fail("YAML 编码失败：不支持的值类型");
    }
  }

 private:
  YamlArena& arena_;

  YamlNodePtr scalar(std::string_view text, std::string_view tag, YamlStyle style = YamlStyle::Plain) {
    YamlNodePtr n(arena_.node(YamlKind::Scalar));
    arena_.setText(n->value, text);
    arena_.setText(n->tag, tag);
    n->style = style;
    return n;
  }

  Result<YamlNodePtr> object(const Json& value, int depth) {
    std::vector<std::pair<const std::string*, const Json*>> items;
    items.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(&it.key(), &it.value());
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return yamlKeyLess(*a.first, *b.first); });
    YamlNodePtr map(arena_.node(YamlKind::Mapping));
    map->content.reserve(2 * items.size());
    for (const auto& [key, item] : items) {
      auto child = encode(*item, depth + 1);
      if (!child) return child;
      map->content.push_back(scalar(*key, "!!str", yaml::plainString(*key) ? YamlStyle::Plain : YamlStyle::DoubleQuoted));
      map->content.push_back(std::move(*child));
    }
    return map;
  }
};

// A text of ASCII characters seen as its code points without decoding it.
struct AsciiPoints {
  std::string_view text;
  size_t size() const { return text.size(); }
  char32_t operator[](size_t i) const { return static_cast<unsigned char>(text[i]); }
};

bool isASCII(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

template <class Points>
bool keyLess(const Points& a, const Points& b) {
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = isDigit(a[i]);
      continue;
    }
    bool al = isLetter(a[i]), bl = isLetter(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) return digits ? al : bl;
    std::int64_t an = 0, bn = 0;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && isDigit(a[j]);) {
        if (a[j] != '0') {
          an = bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    constexpr std::int64_t cap = INT64_MAX / 16;
    for (; ai < a.size() && isDigit(a[ai]); ++ai) an = std::min(cap, an * 10 + static_cast<std::int64_t>(a[ai] - '0'));
    for (; bi < b.size() && isDigit(b[bi]); ++bi) bn = std::min(cap, bn * 10 + static_cast<std::int64_t>(b[bi] - '0'));
    if (an != bn) return an < bn;
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

}  // namespace

bool yamlKeyLess(std::string_view a, std::string_view b) {
  if (isASCII(a) && isASCII(b)) return keyLess(AsciiPoints{a}, AsciiPoints{b});
  return keyLess(codePoints(a), codePoints(b));
}

Result<YamlNodePtr> encodeYAML(const Json& value) {
  YamlArenaHold hold;
  auto node = Encoder(*hold.arena).encode(value, 0);
  if (!node) return node;
  return rootOf(*node);
}

}  // namespace velto
