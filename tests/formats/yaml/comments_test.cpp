// Comment fidelity: files already in the writer's layout come back byte for
// byte; files in other layouts keep every comment, in order, next to the
// same entries, and a second rewrite changes nothing.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

// On a read or write error, the message is returned with a prefix in place of text, so an equality
// check shows the error.
std::string rewrite(const std::string& text) {
  auto doc = parseYAML(text);
  if (!doc) return "读取失败：" + doc.error().message;
  auto out = renderYAML(*doc);
  if (!out) return "写出失败：" + out.error().message;
  return *out;
}

// Collects, in order, everything from a line's first '#' when that '#' opens the line or follows a
// space. A '#' inside a token, such as a URL fragment, does not count, and only the first '#' on a
// line is examined.
std::vector<std::string> commentsOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos && (hash == 0 || line[hash - 1] == ' ')) out.push_back(line.substr(hash));
  }
  return out;
}

// Each text is already laid out the way renderYAML writes it, so one rewrite must return it byte
// for byte.
const char* const inWriterLayout[] = {
    // agent config: header, comments between keys, after values, in nested maps, at the end
    R"(# Agent configuration
# managed by hand

model:
  # which provider answers by default
  provider: openrouter # changed last week
  default: gpt-4o
  base_url: https://example.com/v1

# extra endpoints
custom_providers:
  - name: local # my box
    base_url: http://127.0.0.1:8080/v1
    models:
      - llama3
      # - mistral
      - qwen
    # end of local
  - name: "quoted"
    api_key: 'single'
  # end of providers

toolsets:
  - web
  - terminal
timeouts: {connect: 5, read: 30}
empty_map: {}
empty_list: []
nothing:
tilde: ~
multi: |
  line one
  line two
folded: >
  one long paragraph
strip: |-
  kept
anchors:
  base: &base
    retries: 3
  copy: *base
"123": quoted because it would be a number
yes_text: "yes"
unicode: 中转站 ✓
# the end
)",
    // profile patch: root sequence of entries
    R"(# profiles
- id: llm-pi-ai
  name: "@deepseek-ai/dsh-llm-pi-ai"
  config:
    providers:
      velto:
        api: openai-completions # wire format
        models:
          - contextWindow: 128000
            id: m1
- id: other
  config: {}
# trailing
)",
    // blank lines between sections, comment before a nested block
    R"(version: 1

refs:
  # secrets
  VELTO_API_KEY: sk-123

  OTHER: "0123"
)",
    // flow collections with comments inside
    R"(list: [
    a, # first
    # before b
    b
  ]
map: {
    x: 1, # one
    y: 2
  } # after
)",
    // comments only
    "# nothing configured yet\n# second line\n",
};

TEST(YamlComments, FilesInTheWriterLayoutComeBackUnchanged) {
  for (const char* text : inWriterLayout) EXPECT_EQ(rewrite(text), text);
}

const char* const inOtherLayouts[] = {
    "---\n# after marker\nkey: value   # spaced comment\n...\n",
    "top:\n    deep:\n        x: 1    # four spaces\n    # foot of deep\n# foot of top\nlast: 2\n",
    "seq:\n- a   # indentless\n# between\n- b\nafter: 1\n",
    "? complex key # on key\n: value # on value\n",
    "- # on dash\n  a: 1\n-\n  # before b\n  b: 2\n",
    "k: # on key\n  value\n",
    "flow: [a, # c1\n  b] # c2\n",
    "block: |  # header comment\n  text\n\n# after block\nnext: 1\n",
    "anchor: &a # on anchor\n  x: 1\nref: *a # on alias\n",
    "%YAML 1.2\n# directive comment\n---\nplain: multi\n  line # end\n",
};

// Three checks per text: the comments survive in order, a second rewrite changes nothing, and both
// texts hold the same data.
TEST(YamlComments, OtherLayoutsKeepEveryCommentInOrderAndSettle) {
  for (const char* text : inOtherLayouts) {
    std::string once = rewrite(text);
    EXPECT_EQ(commentsOf(once), commentsOf(text)) << text << "---\n" << once;
    EXPECT_EQ(rewrite(once), once) << once;
    auto a = parseYAML(text), b = parseYAML(once);
    ASSERT_TRUE(a && b) << once;
    EXPECT_TRUE(yamlSameData(*a, *b)) << once;
  }
}

TEST(YamlComments, CommentsLandOnTheirNodes) {
  // In the root map, `content` alternates keys and values: [0] is key a, [1] its value, [2] key b,
  // [3] b's nested map.
  auto doc = parseYAML("# file\n\n# about a\na: 1 # after a\nb:\n  c: 2\n  # foot of b\n# foot\n");
  ASSERT_TRUE(doc);
  auto root = rootOf(*doc);
  // The document's head comment keeps the blank line that separates it from the first entry.
  EXPECT_EQ((*doc)->headComment, "# file\n\n");
  EXPECT_EQ(root->content[0]->headComment, "# about a\n");
  EXPECT_EQ(root->content[1]->lineComment, "# after a");
  EXPECT_EQ(root->content[3]->footComment, "# foot of b\n");
  EXPECT_EQ(root->footComment, "# foot\n");
  EXPECT_EQ(root->content[2]->line, 5);
  EXPECT_EQ(root->content[2]->column, 1);
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

TEST(YamlComments, LongValuesStayOnOneLineAndWindowsLineEndsReadAsLineFeeds) {
  std::string token(3000, 'k');
  // The '#' in the URL has no space before it, so it stays part of the value.
  std::string text = "key: " + token + " # long\nurl: http://a:8080/x#frag\n";
  EXPECT_EQ(rewrite(text), text);
  // CR LF line ends are read as LF, so the rewrite uses LF only.
  EXPECT_EQ(rewrite("# win\r\na: 1 # c\r\n\r\nb:\r\n  - x\r\n"), "# win\na: 1 # c\n\nb:\n  - x\n");
}

}  // namespace
}  // namespace velto
