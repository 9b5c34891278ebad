/*
 * Reading and rewriting a small commented YAML file must give back its text byte for byte.
 */
#include <gtest/gtest.h>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

std::string rewrite(const std::string& text) {
  auto doc = parseYAML(text);
  // Errors come back as text, so the EXPECT_EQ diff shows them.
  if (!doc) return "ERROR: " + doc.error().message;
  auto out = renderYAML(*doc);
  if (!out) return "ERROR: " + out.error().message;
  return *out;
}

TEST(YamlSmoke, Basic) {
  std::string text = "# head\n\na: 1 # one\nb:\n  - x\n  - y: 2\n    z: [1, 2]\n# foot\n";
  EXPECT_EQ(rewrite(text), text);
}

}  // namespace
}  // namespace velto
