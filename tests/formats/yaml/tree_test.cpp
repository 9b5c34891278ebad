// A file's nodes share one block of memory with their texts: whatever is
// still held must stay valid when the rest of the tree is gone, and texts
// moved between a read node and a node made in code must not point into it.
#include <gtest/gtest.h>

#include <utility>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

TEST(YamlTree, HeldNodesAndMovedTextsOutliveTheirTree) {
  YamlNodePtr list;
  YamlNodePtr made = yamlScalar("made in code");
  {
    auto doc = parseYAML("# about key\nkey: a value long enough to need a block # on value\nlist: [x, 'y y']\n");
    ASSERT_TRUE(doc);
    YamlNodePtr root = rootOf(*doc);
    list = yamlMapNode(root, "list");
    std::swap(made->value, yamlMapNode(root, "key")->value);
    std::swap(made->headComment, root->content[0]->headComment);
    YamlText copied = yamlMapNode(root, "key")->lineComment;
    made->lineComment = std::move(copied);
  }
  EXPECT_EQ(made->value, "a value long enough to need a block");
  EXPECT_EQ(made->headComment, "# about key\n");
  EXPECT_EQ(made->lineComment, "# on value");
  ASSERT_EQ(list->content.size(), 2u);
  EXPECT_EQ(list->content[1]->value, "y y");
  EXPECT_EQ(renderYAML(list).value_or(""), "[x, 'y y']\n");
}

}  // namespace
}  // namespace velto
