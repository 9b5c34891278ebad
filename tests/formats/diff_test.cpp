#include "formats/diff.hpp"

#include <gtest/gtest.h>

#include "formats/mask.hpp"

using namespace velto;

namespace {

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "l" + std::to_string(i) + "\n";
  return out;
}

struct DiffCase {
  const char* name;
  std::string oldText, newText;
  bool existed;
  std::string expected;  // after the two header lines
};

}  // namespace

TEST(UnifiedDiff, Cases) {
  const std::string ten = numbered(1, 10);
  std::string middle = ten;
  middle.replace(middle.find("l5\n"), 3, "five\n");
  std::string ends = ten;
  ends.replace(0, 3, "one\n");
  ends.replace(ends.find("l10\n"), 4, "ten\n");
  std::string near = ten;
  near.replace(near.find("l2\n"), 3, "two\n");
  near.replace(near.find("l8\n"), 3, "eight\n");
  const std::vector<DiffCase> cases = {
      {"new file", "", "a\nb\n", false, "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"one changed line, three lines of context", ten, middle, true,
       "@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-l5\n+five\n l6\n l7\n l8\n"},
      {"changes far apart: two hunks", ten, ends, true,
       "@@ -1,4 +1,4 @@\n-l1\n+one\n l2\n l3\n l4\n@@ -7,4 +7,4 @@\n l7\n l8\n l9\n-l10\n+ten\n"},
      {"changes six lines apart share a hunk", ten, near, true,
       "@@ -1,10 +1,10 @@\n l1\n-l2\n+two\n l3\n l4\n l5\n l6\n l7\n-l8\n+eight\n l9\n l10\n"},
      {"final newline added", "a\nb", "a\nb\n", true,
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"final newline dropped", "a\n", "a", true, "@@ -1 +1 @@\n-a\n+a\n\\ No newline at end of file\n"},
      {"everything removed", "a\n", "", true, "@@ -1 +0,0 @@\n-a\n"},
      {"line appended", "a\n", "a\nb\n", true, "@@ -1 +1,2 @@\n a\n+b\n"},
      {"line inserted between repeated lines", "a\nb\na\nb\n", "a\nb\nX\na\nb\n", true,
       "@@ -1,4 +1,5 @@\n a\n b\n+X\n a\n b\n"},
      {"a change in a long text", numbered(1, 5000), numbered(1, 2499) + "mid\n" + numbered(2501, 5000), true,
       "@@ -2497,7 +2497,7 @@\n l2497\n l2498\n l2499\n-l2500\n+mid\n l2501\n l2502\n l2503\n"},
      {"the first and the last line of a long text", numbered(1, 100), "x\n" + numbered(2, 99) + "y", true,
       "@@ -1,4 +1,4 @@\n-l1\n+x\n l2\n l3\n l4\n@@ -97,4 +97,4 @@\n l97\n l98\n l99\n-l100\n+y\n"
       "\\ No newline at end of file\n"},
      {"lines shared only in part", "key = 1\nname = a\n", "key = 1\nname = ab\n", true,
       "@@ -1,2 +1,2 @@\n key = 1\n-name = a\n+name = ab\n"},
  };
  for (const auto& c : cases) {
    const std::string head = std::string("--- ") + (c.existed ? "/h/f" : "/dev/null") + "\n+++ /h/f\n";
    EXPECT_EQ(unifiedDiff("/h/f", c.oldText, c.newText, c.existed), head + c.expected) << c.name;
  }
}

TEST(UnifiedDiff, EqualTextsGiveNothing) {
  EXPECT_EQ(unifiedDiff("/h/f", "same\n", "same\n", true), "");
  // A file that is not there yet is still news, even when the text is the same as nothing.
  EXPECT_EQ(unifiedDiff("/h/f", "", "x\n", false), "--- /dev/null\n+++ /h/f\n@@ -0,0 +1 @@\n+x\n");
}

TEST(MaskKey, ShowsOnlyTheEnds) {
  EXPECT_EQ(maskKey("sk-0123456789abcdef"), "sk-…cdef");
  EXPECT_EQ(maskKey("sk-45678901"), "…");   // 11 characters
  EXPECT_EQ(maskKey("sk-456789012"), "sk-…9012");  // 12
  EXPECT_EQ(maskKey(""), "…");
  // Characters, not bytes: eleven CJK characters are still too short.
  EXPECT_EQ(maskKey("密钥密钥密钥密钥密钥密"), "…");
  EXPECT_EQ(maskKey("密钥一二三四五六七八九十"), "密钥一…七八九十");
}

TEST(MaskKey, EveryWrittenFormIsMasked) {
  const std::string key = "sk-ab\"c<d'0123456789";
  const std::string mask = maskKey(key);
  const std::string text = std::string("raw ") + key + "\njson \"sk-ab\\\"c\\u003cd'0123456789\"\n" +
                           "yaml 'sk-ab\"c<d''0123456789'\n";
  EXPECT_EQ(maskKeyIn(text, key), "raw " + mask + "\njson \"" + mask + "\"\nyaml '" + mask + "'\n");
  EXPECT_EQ(maskKeyIn("nothing here", key), "nothing here");
}
