/*
 * Works out which tag a node reads as. Plain scalars are typed by the YAML 1.2 core schema in
 * resolvePlain, and yaml11NonString separately reports text that a YAML 1.1 reader would take for
 * a null, bool, int, float, timestamp or merge key. Both first run the cheap first-character
 * filter maybeTyped, then left-to-right matchers, one per schema pattern, built on shared digit
 * predicates and runOf. resolvedTag puts an explicit tag first and otherwise falls back on the
 * node's kind and, for plain scalars only, on resolvePlain.
 */
#include "formats/yaml/resolve.hpp"

#include <algorithm>

#include "formats/yaml/yaml.hpp"

namespace velto::yaml {
namespace {

// Every null, bool, number, timestamp, "<<" and "=" form in either schema is empty or starts with
// one of these characters, so any other text is a string without running the matchers.
bool maybeTyped(std::string_view v) {
  if (v.empty()) return true;
  char c = v[0];
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '~' || c == 'n' || c == 'N' ||
         c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'y' || c == 'Y' || c == 'o' || c == 'O' || c == '<' ||
         c == '=';
}

}  // namespace

namespace {

bool digitsOnly(std::string_view v, bool (*ok)(char)) {
  // Empty is rejected so that "0x", "0o" or a bare sign never counts as a number.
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
  // Only plain decimal takes a sign here: "0o17" and "0x1F" pass, "-0x1F" does not, and "0x" with
  // no digits fails instead of falling through to decimal.
  if (v.starts_with("0o")) return digitsOnly(v.substr(2), oct);
  if (v.starts_with("0x")) return digitsOnly(v.substr(2), hex);
  return digitsOnly(unsigned_(v), dec);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? and the .inf / .nan forms.
bool coreFloat(std::string_view v) {
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return true;
  std::string_view u = unsigned_(v);
  if (u == ".inf" || u == ".Inf" || u == ".INF") return true;
  // Trace: "1e5" reads one integer digit, has no point, then checks the exponent "5"; ".5" has one
  // fraction digit; "." has neither and fails; "1." stops at the end and passes.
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


// ---- YAML 1.1 forms ----
// Each reads one of the 1.1 schema's patterns left to right; none of them
// ever needs to step back, since every part ends where a character it cannot
// hold begins.

bool sexDigits(char c) { return dec(c) || c == '_'; }
bool binDigits(char c) { return c == '0' || c == '1' || c == '_'; }
bool octDigits(char c) { return oct(c) || c == '_'; }
bool hexDigits(char c) { return hex(c) || c == '_'; }

// Length of the run at the start of v whose characters pass ok.
size_t runOf(std::string_view v, bool (*ok)(char)) {
  size_t i = 0;
  while (i < v.size() && ok(v[i])) ++i;
  return i;
}

bool yaml11Bool(std::string_view v) {
  static constexpr std::string_view words[] = {"y",   "Y",   "yes", "Yes",  "YES",  "n",    "N",     "no",
                                               "No",  "NO",  "on",  "On",   "ON",   "off",  "Off",   "OFF",
                                               "true", "True", "TRUE", "false", "False", "FALSE"};
  return std::ranges::find(words, v) != std::end(words);
}

// One or more ":" groups of one digit, or two whose first is 0-5, from the
// start of v; the length read, or npos when v does not start so.
size_t sexagesimalGroups(std::string_view v) {
  size_t i = 0;
  // Trace: ":30" reads two digits whose first, '3', is at most '5', giving 3; ":75" gives npos.
  // The digit count is known before v[i + 1] is read, so the index stays in range.
  while (i < v.size() && v[i] == ':') {
    size_t digits = runOf(v.substr(i + 1), dec);
    if (digits == 0 || digits > 2 || (digits == 2 && v[i + 1] > '5')) return std::string_view::npos;
    i += 1 + digits;
  }
  return i == 0 ? std::string_view::npos : i;
}

// [-+]?0b[01_]+ | [-+]?0[0-7_]+ | [-+]?(0|[1-9][0-9_]*) | [-+]?0x[0-9a-fA-F_]+ | [-+]?[1-9][0-9_]*(:[0-5]?[0-9])+
bool yaml11Int(std::string_view v) {
  std::string_view u = unsigned_(v);
  if (u.empty()) return false;
  // A bare "0b" or "0x" drops to the leading-zero branch, where 'b' or 'x' is no octal digit, so
  // it fails.
  if (u.starts_with("0b") && u.size() > 2 && runOf(u.substr(2), binDigits) == u.size() - 2) return true;
  if (u.starts_with("0x") && u.size() > 2 && runOf(u.substr(2), hexDigits) == u.size() - 2) return true;
  // A leading zero means octal: "0" and "0777" pass, "09" fails.
  if (u[0] == '0') return u.size() == 1 || runOf(u.substr(1), octDigits) == u.size() - 1;
  if (!dec(u[0])) return false;
  size_t run = runOf(u, sexDigits);
  // "1_000" is one run of digits and underscores; "1:30" is the run "1" followed by the groups
  // ":30" that cover the rest.
  return run == u.size() || sexagesimalGroups(u.substr(run)) == u.size() - run;
}

// [-+]?([0-9][0-9_]*)?\.[0-9.]*([eE][-+]?[0-9]+)? | [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]* |
// [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN) | [-+]?[0-9][0-9_]*[eE][-+]?[0-9]+
bool yaml11Float(std::string_view v) {
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return true;
  std::string_view u = unsigned_(v);
  if (u == ".inf" || u == ".Inf" || u == ".INF") return true;
  if (u.empty()) return false;
  auto exponent = [](std::string_view e) {
    if (e.empty() || (e[0] != 'e' && e[0] != 'E')) return false;
    e.remove_prefix(1);
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    return digitsOnly(e, dec);
  };
  // Only a leading digit starts a run; ".5" and "." go to the fraction branch with run 0, and "."
  // alone passes, as the pattern above allows.
  size_t run = dec(u[0]) ? runOf(u, sexDigits) : 0;
  std::string_view rest = u.substr(run);
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    rest.remove_prefix(runOf(rest, [](char c) { return dec(c) || c == '.'; }));
    return rest.empty() || exponent(rest);
  }
  if (run == 0) return false;
  if (exponent(rest)) return true;
  // A sexagesimal float needs a point after its groups: "190:20:30.15" has run 3, groups 6 in
  // ":20:30.15", then '.' and "15". "1:30" has no point, so it is left to yaml11Int.
  size_t groups = sexagesimalGroups(rest);
  if (groups == std::string_view::npos || groups >= rest.size() || rest[groups] != '.') return false;
  return runOf(rest.substr(groups + 1), sexDigits) == rest.size() - groups - 1;
}

// [0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?([Tt ].*)? where "." is no line break.
bool yaml11Time(std::string_view v) {
  // "2001-1-1" is the shortest form, eight characters.
  if (v.size() < 8 || runOf(v.substr(0, 4), dec) != 4 || v[4] != '-') return false;
  size_t month = runOf(v.substr(5), dec);
  // Requiring 5 + month to be below the size keeps v[5 + month] in range for the dash check.
  if (month == 0 || month > 2 || 5 + month >= v.size() || v[5 + month] != '-') return false;
  std::string_view rest = v.substr(6 + month);
  size_t day = runOf(rest, dec);
  if (day == 0 || day > 2) return false;
  rest.remove_prefix(day);
  if (rest.empty()) return true;
  // After a full date, anything may follow a 'T', 't' or space, as long as it holds no line break.
  return (rest[0] == 'T' || rest[0] == 't' || rest[0] == ' ') && rest.find_first_of("\n\r") == std::string_view::npos;
}

}  // namespace

std::string_view resolvePlain(std::string_view v) {
  if (!maybeTyped(v)) return "!!str";
  // An empty plain scalar reads as null.
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return "!!null";
  if (v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE") return "!!bool";
  // Int is tried before float because coreFloat also accepts "12", which must come out as !!int.
  if (coreInt(v)) return "!!int";
  if (coreFloat(v)) return "!!float";
  return "!!str";
}

bool yaml11NonString(std::string_view v) {
  if (!maybeTyped(v)) return false;
  // "<<" is the merge key and "=" the value key; both count as non-strings.
  if (v == "<<" || v == "=" || v == "~" || v == "null" || v == "Null" || v == "NULL") return true;
  return yaml11Bool(v) || yaml11Int(v) || yaml11Float(v) || yaml11Time(v);
}

std::string_view resolvedTag(const YamlNode& node) {
  switch (node.kind) {
    // A bare "!" is the non-specific tag, so the collection keeps its default tag.
    case YamlKind::Mapping: return node.tag.empty() || node.tag == "!" ? "!!map" : node.tag.view();
    case YamlKind::Sequence: return node.tag.empty() || node.tag == "!" ? "!!seq" : node.tag.view();
    case YamlKind::Scalar:
      // A scalar tagged "!" is a string even when its plain text would resolve to a number or
      // bool.
      if (node.tag == "!") return "!!str";
      if (!node.tag.empty()) return node.tag.view();
      // Quoted and block scalars never get implicit typing.
      return node.style == YamlStyle::Plain ? resolvePlain(node.value) : "!!str";
    // Document and Alias nodes carry no tag here, so they get an empty view.
    default: return "";
  }
}

}  // namespace velto::yaml

namespace velto {

// Copying the view gives callers a string that does not depend on the node outliving it.
std::string yamlResolvedTag(const YamlNode& node) { return std::string(yaml::resolvedTag(node)); }

}  // namespace velto
