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

std::string resolvePlain(std::string_view v) {
  if (!maybeTyped(v)) return "!!str";
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return "!!null";
  if (v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE") return "!!bool";
  static const std::regex intRe("[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+");
  static const std::regex floatRe(
      "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  if (matches(intRe, v)) return "!!int";
  if (matches(floatRe, v)) return "!!float";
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
    case YamlKind::Mapping: return node.tag.empty() || node.tag == "!" ? "!!map" : node.tag;
    case YamlKind::Sequence: return node.tag.empty() || node.tag == "!" ? "!!seq" : node.tag;
    case YamlKind::Scalar:
      if (node.tag == "!") return "!!str";
      if (!node.tag.empty()) return node.tag;
      return node.style == YamlStyle::Plain ? yaml::resolvePlain(node.value) : "!!str";
    default: return "";
  }
}

}  // namespace velto
