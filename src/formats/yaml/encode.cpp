// JSON-like values as YAML nodes, with map keys in natural order.
#include <algorithm>
#include <charconv>
#include <cmath>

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

Result<YamlNodePtr> encode(const Json& value, int depth) {
  if (depth > 500) return fail("YAML 编码失败：嵌套层数过多");
  switch (value.type()) {
    case Json::value_t::object: {
      std::vector<std::string> keys;
      for (const auto& [k, v] : value.items()) keys.push_back(k);
      std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return yamlKeyLess(a, b); });
      auto map = yamlMapping();
      for (const auto& k : keys) {
        auto child = encode(value.at(k), depth + 1);
        if (!child) return child;
        map->content.push_back(yamlScalar(k, "!!str", yaml::plainString(k) ? YamlStyle::Plain : YamlStyle::DoubleQuoted));
        map->content.push_back(*child);
      }
      return map;
    }
    case Json::value_t::array: {
      auto seq = yamlSequence();
      for (const auto& item : value) {
        auto child = encode(item, depth + 1);
        if (!child) return child;
        seq->content.push_back(*child);
      }
      return seq;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      YamlStyle style = yaml::plainString(text)                 ? YamlStyle::Plain
                        : text.find('\n') != std::string::npos ? YamlStyle::Literal
                                                               : YamlStyle::DoubleQuoted;
      return yamlScalar(text, "!!str", style);
    }
    case Json::value_t::boolean: return yamlScalar(value.get<bool>() ? "true" : "false", "!!bool");
    case Json::value_t::number_integer: return yamlScalar(std::to_string(value.get<std::int64_t>()), "!!int");
    case Json::value_t::number_unsigned: return yamlScalar(std::to_string(value.get<std::uint64_t>()), "!!int");
    case Json::value_t::number_float: return yamlScalar(floatText(value.get<double>()), "!!float");
    case Json::value_t::null: return yamlScalar("null", "!!null");
    default: return fail("YAML 编码失败：不支持的值类型");
  }
}

}  // namespace

bool yamlKeyLess(std::string_view aText, std::string_view bText) {
  std::u32string a = codePoints(aText), b = codePoints(bText);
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

Result<YamlNodePtr> encodeYAML(const Json& value) {
  auto node = encode(value, 0);
  if (!node) return node;
  return rootOf(*node);
}

}  // namespace velto
