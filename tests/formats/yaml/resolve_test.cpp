// The YAML 1.1 typing of plain texts, checked against the 1.1 schema's own
// regular expressions on every short text over the characters they use and
// on longer texts built from them.
#include "formats/yaml/resolve.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace velto::yaml {
namespace {

// Mirrors the YAML 1.1 schema with the special tokens (merge, value, tilde and three spellings of
// null) plus regular expressions for bool, int, float and timestamp. regex_match must cover the
// whole text, so "offf" or "1.2.3x" read as strings.
bool schemaSaysNonString(const std::string& v) {
  static const std::regex boolRe("y|Y|yes|Yes|YES|n|N|no|No|NO|on|On|ON|off|Off|OFF|true|True|TRUE|false|False|FALSE");
  static const std::regex intRe(
      "[-+]?0b[01_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+");
  static const std::regex floatRe(
      "[-+]?([0-9][0-9_]*)?\\.[0-9.]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+");
  static const std::regex timeRe("[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?([Tt ].*)?");
  if (v == "<<" || v == "=" || v == "~" || v == "null" || v == "Null" || v == "NULL") return true;
  for (const auto* re : {&boolRe, &intRe, &floatRe, &timeRe})
    if (std::regex_match(v, *re)) return true;
  return false;
}

void expectAgrees(const std::string& v) {
  // The text is printed with each mismatch so a failing case can be repeated by hand.
  EXPECT_EQ(yaml11NonString(v), schemaSaysNonString(v)) << "text: \"" << v << "\"";
}

TEST(Yaml11Typing, NamedCasesAgreeWithTheSchema) {
  for (const char* v :
       {"", "y", "Yes", "yES", "off", "OFF", "offf", "0", "-0", "+", "-", "00", "0_", "08", "0o17", "0b", "0b102",
        "0b_1", "0x", "0x_", "0xfG", "+0x1F", "1_000", "_1", "1__", "190:20:30", "1:60", "1:5", "1:", "1::2", "1:123",
        "0:30", "1:30.5", "-1:30.", "1:30.5.", "1:3_0.5", "1.5", ".", "+.", "1.", ".5", "1.2.3", "1_0.5e+3", "1.e3",
        "1.e", "1e3", "1E-3", "1e", "1e+", "1_e3", ".inf", "-.Inf", "+.INF", ".iNf", ".nan", "-.nan", "+.NaN",
        "2001-12-14", "2001-1-1", "2001-12-1", "2001-123-1", "2001-12-145", "2001-12-14t21:59:43.10-05:00",
        "2001-12-14 21:59:43.10 -5", "2001-12-14T", "2001-12-14X", "200-12-14", "20011-12-14", "model-0", "mimo-v2",
        "o1-preview", "gpt-4o", "1.5-pro", "3.14159", "=", "==", "<<", "<", "~", "null", "nul", "NuLL"})
    expectAgrees(v);
  // In the default ECMAScript grammar '.' does not match line terminators. These tails check where
  // the timestamp's "[Tt ].*" part stops matching.
  for (std::string tail : {std::string("\n"), std::string("\r"), std::string(1, '\0'), std::string("x\ny"),
                           std::string("x\ry"), std::string("\t")}) expectAgrees("2001-12-14T" + tail);
}

TEST(Yaml11Typing, EveryShortTextAgreesWithTheSchema) {
  // The 16 characters cover digits, separators, signs, exponent and base letters, T and space.
  // Walking to depth 4 checks 1 + 16 + 256 + 4096 + 65536 = 69905 texts.
  const std::string alphabet = "0159_:.-+eExbTy ";
  std::string v;
  auto walk = [&](auto& self, size_t left) -> void {
    expectAgrees(v);
    // Stops descending after the first failure so one disagreement does not flood the output.
    if (left == 0 || ::testing::Test::HasFailure()) return;
    for (char c : alphabet) {
      v.push_back(c);
      self(self, left - 1);
      v.pop_back();
    }
  };
  walk(walk, 4);
}

TEST(Yaml11Typing, LongerTextsAgreeWithTheSchema) {
  const std::string pieces[] = {"0", "1", "7", "9", "_", ":", ":5", ":59", ".", "e", "E+", "-", "+", "0x", "0b",
                                "a", "f", "2001-", "12-", "T", " ", "inf", "nan"};
  // A fixed seed gives the same 20000 texts each run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000 && !HasFailure(); ++round) {
    std::string v;
    // Each text joins 1 to 6 random pieces. This reaches forms such as "2001-12-T" or "0x_f:59"
    // that the short walk cannot.
    for (size_t n = random() % 6 + 1; n > 0; --n) v += pieces[random() % std::size(pieces)];
    expectAgrees(v);
  }
}

}  // namespace
}  // namespace velto::yaml
