#include "formats/yaml/resolve.hpp"

#include <regex>

#include "formats/yaml/yaml.hpp"

namespace velto::yaml {
namespace {

bool maybeTyped(std::string_view v) {
  if (v.empty()) return true;
  char c = v[0];
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '~' || c == 'n' || c == 'N' ||
         c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'y' || c == 'Y' || c == 'o' || c == 'O' || c == '<' ||
         c == '=';
}

bool matches(const std::regex& re, std::string_view v) { return std::regex_match(v.begin(), v.end(), re); }

}  // namespace

namespace {

bool digitsOnly(std::string_view v, bool (*ok)(char)) {
  if (v.empty()) return false;
  for (char c : v)
    if (!ok(c)) return false;
  return true;
}
bool dec(char c) { return c >= '0' && c <= '9'; }
bool oct(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view unsigned_(std::string_view v) {
  return !v.empty() && (v[0] == '-' || v[0] == '+') ? v.substr(1) : v;
}

bool coreInt(std::string_view v) {
  if (v.starts_with("0o")) return digitsOnly(v.substr(2), oct);
  if (v.starts_with("0x")) return digitsOnly(v.substr(2), hex);
  return digitsOnly(unsigned_(v), dec);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? and the .inf / .nan forms.
bool coreFloat(std::string_view v) {
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return true;
  std::string_view u = unsigned_(v);
  if (u == ".inf" || u == ".Inf" || u == ".INF") return true;
  size_t i = 0, intDigits = 0, fracDigits = 0;
  while (i < u.size() && dec(u[i])) ++i, ++intDigits;
  if (i < u.size() && u[i] == '.') {
    ++i;
    while (i < u.size() && dec(u[i])) ++i, ++fracDigits;
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < u.size() && (u[i] == 'e' || u[i] == 'E')) {
    ++i;
    if (i < u.size() && (u[i] == '-' || u[i] == '+')) ++i;
    return digitsOnly(u.substr(i), dec);
  }
  return i == u.size();
}

}  // namespace

std::string resolvePlain(std::string_view v) {
  if (!maybeTyped(v)) return "!!str";
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return "!!null";
  if (v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE") return "!!bool";
  if (coreInt(v)) return "!!int";
  if (coreFloat(v)) return "!!float";
  return "!!str";
}

bool yaml11NonString(std::string_view v) {
  if (!maybeTyped(v)) return false;
  static const std::regex boolRe("y|Y|yes|Yes|YES|n|N|no|No|NO|on|On|ON|off|Off|OFF|true|True|TRUE|false|False|FALSE");
  static const std::regex intRe(
      "[-+]?0b[01_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+");
  static const std::regex floatRe(
      "[-+]?([0-9][0-9_]*)?\\.[0-9.]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+");
  static const std::regex timeRe("[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?([Tt ].*)?");
  if (v == "<<" || v == "=" || v == "~" || v == "null" || v == "Null" || v == "NULL") return true;
  return matches(boolRe, v) || matches(intRe, v) || matches(floatRe, v) || matches(timeRe, v);
}

}  // namespace velto::yaml

namespace velto {

std::string yamlResolvedTag(const YamlNode& node) {
  switch (node.kind) {
    case YamlKind::Mapping: return node.tag.empty() || node.tag == "!" ? "!!map" : node.tag.str();
    case YamlKind::Sequence: return node.tag.empty() || node.tag == "!" ? "!!seq" : node.tag.str();
    case YamlKind::Scalar:
      if (node.tag == "!") return "!!str";
      if (!node.tag.empty()) return node.tag;
      return node.style == YamlStyle::Plain ? yaml::resolvePlain(node.value) : "!!str";
    default: return "";
  }
}

}  // namespace velto
