/*
 * Exercises the YAML helper layer on trees read from text: lookups by key and by sequence id,
 * edits that replace, append or remove mapping entries, encoding of Json values into nodes, and
 * rendering back to text. It also checks that input, or an edited tree, that would not read back
 * is refused. rootFrom and render report a failure through EXPECT_TRUE with the error message,
 * then let the test continue on an empty mapping or empty text. Most checks compare the whole
 * rendered text, so comments, quoting, key order and indentation are all pinned at once.
 */
#include <gtest/gtest.h>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

YamlNodePtr rootFrom(const std::string& text) {
  auto doc = parseYAML(text);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
  // On a parse failure a fresh empty mapping is returned, so the test's later lookups and edits
  // still have a node to work on.
  return doc ? rootOf(*doc) : yamlMapping();
}

std::string render(const YamlNodePtr& node) {
  auto out = renderYAML(node);
  EXPECT_TRUE(out) << (out ? "" : out.error().message);
  return out ? *out : "";
}

TEST(YamlLookups, FindValuesByExactKeyText) {
  auto root = rootFrom("a: 1\n'b': two\nsub: {x: y}\nlist: [1]\n");
  // Mapping content holds keys and values alternately in one flat list. One extra scalar leaves an
  // odd count, and its last key has no value to return.
  root->content.push_back(yamlScalar("dangling"));  // a key without a value is never matched
  EXPECT_EQ(yamlMapNode(root, "dangling"), nullptr);
  EXPECT_EQ(yamlMapGet(root, "a"), "1");
  EXPECT_EQ(yamlMapGet(root, "b"), "two");
  // "sub" holds a mapping, not a scalar, so the text lookup gives "" just as a missing key does.
  // The "A" line shows that key matching is case-sensitive.
  EXPECT_EQ(yamlMapGet(root, "sub"), "");
  EXPECT_EQ(yamlMapGet(root, "A"), "");
  EXPECT_EQ(yamlMapNode(root, "sub")->kind, YamlKind::Mapping);
  EXPECT_EQ(yamlMapNode(root, "missing"), nullptr);
  // A sequence is not a mapping, so a key lookup inside it finds nothing rather than failing.
  EXPECT_EQ(yamlMapNode(yamlMapNode(root, "list"), "x"), nullptr);
  EXPECT_EQ(yamlMapNode(nullptr, "x"), nullptr);
}

TEST(YamlLookups, SeqEntryByIDMatchesMappingsByExactID) {
  auto root = rootFrom("- plain\n- id: LLM\n- {name: no id}\n- id: llm\n  n: 2\n- id: llm\n  n: 3\n");
  // Of the five items, "LLM" differs only in case and two items lack an id. The first exact match
  // is the fourth item, with n: 2, which wins over the later duplicate with n: 3.
  auto entry = yamlSeqEntryByID(root, "llm");
  ASSERT_TRUE(entry);
  EXPECT_EQ(yamlMapGet(entry, "n"), "2");
  EXPECT_EQ(yamlSeqEntryByID(root, "none"), nullptr);
  // The root here is a mapping, not a sequence, so no entry is searched.
  EXPECT_EQ(yamlSeqEntryByID(rootFrom("id: llm"), "llm"), nullptr);
}

TEST(YamlEdits, MapMapReplacesAScalarButKeepsTheKeyComment) {
  auto root = rootFrom("# the model\nmodel: gpt-4 # old\nother: 1\n");
  // The scalar under "model" becomes a mapping. The head comment on the key survives, but the line
  // comment "# old" goes with the replaced value.
  auto model = yamlMapMap(root, "model");
  yamlMapSetScalar(model, "default", "m1");
  EXPECT_EQ(render(root), "# the model\nmodel:\n  default: m1\nother: 1\n");
  // A second call returns the mapping already in place instead of replacing it again.
  EXPECT_EQ(yamlMapMap(root, "model"), model);
  // A key that is missing is appended after the existing entries, as the second render shows.
  auto added = yamlMapSeq(root, "list");
  added->content.push_back(yamlScalar("x", "!!str"));
  EXPECT_EQ(render(root), "# the model\nmodel:\n  default: m1\nother: 1\nlist:\n  - x\n");
}

TEST(YamlEdits, MapSeqReplacesOtherKindsAndKeepsASequence) {
  auto root = rootFrom("a: [1]\nb: text\n");
  auto a = yamlMapSeq(root, "a");
  EXPECT_EQ(a->content.size(), 1u);
  // The text value of "b" becomes an empty sequence with no items. The existing flow list under
  // "a" keeps its items and its "[1]" style.
  EXPECT_EQ(yamlMapSeq(root, "b")->content.size(), 0u);
  EXPECT_EQ(render(root), "a: [1]\nb: []\n");
}

// Keys and values that YAML 1.1 readers take for booleans or numbers ("n", "y", "yes") are quoted too.
TEST(YamlEdits, SetScalarKeepsStyleAndCommentsAndQuotesWhatWouldNotReadAsText) {
  auto root = rootFrom("q: \"old\" # note\np: old\n");
  // The "q" value keeps its double quotes and its "# note" comment. The other values are quoted
  // exactly when plain text would read back as a boolean, number or date. "two\nlines" becomes a
  // literal block with "|-" because it has no trailing newline.
  yamlMapSetScalar(root, "q", "new");
  yamlMapSetScalar(root, "p", "true");
  yamlMapSetScalar(root, "n", "123");
  yamlMapSetScalar(root, "y", "yes");
  yamlMapSetScalar(root, "d", "2024-01-02");
  yamlMapSetScalar(root, "t", "plain text");
  yamlMapSetScalar(root, "m", "two\nlines");
  EXPECT_EQ(render(root),
            "q: \"new\" # note\np: \"true\"\n\"n\": \"123\"\n\"y\": \"yes\"\nd: \"2024-01-02\"\nt: plain text\nm: |-\n  two\n  lines\n");
}

TEST(YamlEdits, SetIntWritesAPlainInteger) {
  auto root = yamlMapping();
  yamlMapSetInt(root, "version", 1);
  yamlMapSetInt(root, "neg", -42);
  EXPECT_EQ(render(root), "version: 1\nneg: -42\n");
  // The plain "1" written by yamlMapSetInt resolves to the integer tag.
  EXPECT_EQ(yamlResolvedTag(*yamlMapNode(root, "version")), "!!int");
}

TEST(YamlEdits, SetNodeReplacesInPlaceOrAppends) {
  auto root = rootFrom("a: 1\nvelto: {old: true}\nz: 2\n");
  // The replaced value keeps its position between "a" and "z", and its old flow mapping is gone.
  // The new key "added" is appended at the end.
  yamlMapSetNode(root, "velto", yamlScalar("new", "!!str"));
  yamlMapSetNode(root, "added", yamlScalar("3", "!!int"));
  EXPECT_EQ(render(root), "a: 1\nvelto: new\nz: 2\nadded: 3\n");
}

TEST(YamlEdits, RemoveTakesOnlyTheFirstOfTwoEqualKeys) {
  auto root = rootFrom("k: 1\nother: x\nk: 2\n");
  // Content was six items (three pairs). Removing the first "k" pair leaves four, and the later
  // "k: 2" stays. Removing a missing key changes nothing.
  yamlMapRemove(root, "k");
  EXPECT_EQ(render(root), "other: x\nk: 2\n");
  yamlMapRemove(root, "missing");
  EXPECT_EQ(root->content.size(), 4u);
}

TEST(YamlEncode, KeysComeInNaturalOrder) {
  // Runs of digits compare by numeric value, so m9 sorts before m10 even though "1" < "9" as text.
  EXPECT_TRUE(yamlKeyLess("m9", "m10"));
  EXPECT_FALSE(yamlKeyLess("m10", "m9"));
  EXPECT_TRUE(yamlKeyLess("a", "ab"));
  EXPECT_TRUE(yamlKeyLess("api_key", "base"));
  EXPECT_TRUE(yamlKeyLess("a1", "ab"));   // non-letter before letter
  EXPECT_TRUE(yamlKeyLess("1a", "12"));   // after a run of equal digits the letter comes first
  // The rendered order follows yamlKeyLess at every level: enabled before models, and m1, m9, m10
  // instead of the text order m1, m10, m9.
  auto node = encodeYAML(Json{{"models", {{"m10", 1}, {"m9", 2}, {"m1", 3}}}, {"enabled", true}});
  ASSERT_TRUE(node);
  EXPECT_EQ(render(*node), "enabled: true\nmodels:\n  m1: 3\n  m9: 2\n  m10: 1\n");
}

TEST(YamlEncode, ValuesReadBackAsTheirTypes) {
  Json value = {{"s", "text"},    {"n", "123"},       {"b", "no"},    {"i", 7},     {"f", 1.0},
                {"g", 0.25},      {"z", nullptr},     {"t", false},   {"e", ""},    {"ml", "a\nb\n"},
                {"colon", "a: b"}, {"list", {1, "x"}}, {"zh", "中转站"}};
  auto node = encodeYAML(value);
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)->kind, YamlKind::Mapping);
  // "no" and "123" are quoted because YAML 1.1 would read them as a boolean and an integer. 1.0
  // keeps ".0" so it reads back as a float. The empty string is quoted, and "a: b" is quoted so it
  // is not taken as a nested mapping. "a\nb\n" uses "|" because it ends in exactly one newline.
  // Non-ASCII text stays plain.
  EXPECT_EQ(render(*node),
            "b: \"no\"\ncolon: \"a: b\"\ne: \"\"\nf: 1.0\ng: 0.25\ni: 7\nlist:\n  - 1\n  - x\nml: |\n  a\n  b\n\"n\": \"123\"\n"
            "s: text\nt: false\nz: null\nzh: 中转站\n");
}

TEST(YamlRender, SequenceOfMappingsIsIndentedUnderItsKey) {
  auto entry = encodeYAML(Json{{"name", "velto"}, {"base_url", "https://x/v1"}, {"models", {"m1", "m2"}}});
  ASSERT_TRUE(entry);
  auto root = rootFrom("custom_providers:\n- name: other\n");
  // The appended entry's keys come out sorted (base_url, models, name). The items are written two
  // spaces under their key, even though the source had them at column zero.
  yamlMapSeq(root, "custom_providers")->content.push_back(*entry);
  EXPECT_EQ(render(root),
            "custom_providers:\n  - name: other\n  - base_url: https://x/v1\n    models:\n      - m1\n      - m2\n"
            "    name: velto\n");
}

TEST(YamlRender, WritesANodeAsTheRootOfOneDocument) {
  EXPECT_EQ(render(yamlScalar("x", "!!str")), "x\n");
  // An empty mapping has no block form, so it is written as flow "{}".
  EXPECT_EQ(render(yamlMapping()), "{}\n");
  auto doc = parseYAML("");
  ASSERT_TRUE(doc);
  EXPECT_TRUE((*doc)->content.empty());
  // An empty document has no root node and renders as no text at all.
  EXPECT_EQ(render(*doc), "");
}

TEST(YamlRender, RefusesATreeThatWouldNotReadBack) {
  auto root = rootFrom("a: &x 1\nb: *x\n");
  yamlMapRemove(root, "a");  // the alias now points at nothing written before it
  auto out = renderYAML(root);
  // The check runs at render time: a tree whose alias has lost its anchor gives an error instead
  // of text.
  EXPECT_FALSE(out);
}

TEST(YamlRender, WritesBackAFileAsReadAndRefusesAnEditedOneThatWouldNotReadBack) {
  // Each source is written back byte for byte. This includes extra spaces around a quoted value, a
  // comment-only file, anchors with aliases, and a flow mapping with no trailing newline.
  for (std::string text : {"a: 1\n", "a:   'x'   # c\n", "- x\n- &y 2\n- *y\n", "# only\n", "{a: [b]}"}) {
    auto doc = parseYAML(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_TRUE(yamlWritesBack(*doc, text)) << text;
  }
  const std::string source = "a: &x 1\nb: *x\n";
  auto doc = parseYAML(source);
  ASSERT_TRUE(doc);
  yamlMapRemove(rootOf(*doc), "a");
  // yamlWritesBack also refuses the document once the edit has left an alias without its anchor.
  EXPECT_FALSE(yamlWritesBack(*doc, source));
}

TEST(YamlRead, RefusesWhatItCannotKeep) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a: 1\n---\nb: 2\n", "2 个 YAML 文档"},
      {"a: [1, 2\n", "第 2 行"},
      {"a: b: c\n", "第 1 行第 5 列"},
      {"a: *missing\n", "未定义的别名"},
      {"\"open\n", "引号"},
  };
  for (const auto& c : cases) {
    auto doc = parseYAML(c.text);
    ASSERT_FALSE(doc) << c.text;
    // Only a fragment of the message is matched, so the wording around the line, column or reason
    // may change freely.
    EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << doc.error().message;
  }
}

TEST(YamlRead, CapsNestingDepth) {
  // Nesting depth is capped for both styles: 100000 open flow brackets, then 2000 block mappings
  // each indented one space deeper than the last, must both be refused.
  std::string deep(100000, '[');
  EXPECT_FALSE(parseYAML(deep));
  std::string block;
  for (int i = 0; i < 2000; ++i) block += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  EXPECT_FALSE(parseYAML(block));
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// A provider list and a model mapping edited the way a client writer does:
// everything the edit does not touch keeps its comments, order and quoting.
TEST(YamlEdits, EditsLeaveTheRestOfACommentedFileInPlace) {
  auto doc = parseYAML(R"(# Hermes config

model:
  default: "gpt-4o"   # the model
  base_url: http://localhost:1234

custom_providers:
# first one
- name: local
  models: [a, b]
- name: velto   # old entry
  base_url: https://old/v1
# after providers
display: {compact: false}   # flow
)");
  ASSERT_TRUE(doc);
  auto root = rootOf(*doc);
  auto providers = yamlMapSeq(root, "custom_providers");
  // Every item named "velto" is dropped, together with its "# old entry" comment. Items without a
  // name give "" and stay.
  std::erase_if(providers->content, [](const YamlNodePtr& item) { return yamlMapGet(item, "name") == "velto"; });
  auto entry = encodeYAML(Json{{"name", "velto"}, {"base_url", "https://relay/v1"}, {"models", {{"m10", 1}, {"m9", 2}}}});
  ASSERT_TRUE(entry);
  providers->content.push_back(*entry);
  auto model = yamlMapMap(root, "model");
  yamlMapSetScalar(model, "default", "m1");
  yamlMapSetScalar(model, "provider", "velto");
  // Sequence items are re-indented two spaces under their key, and "# first one" moves with its
  // item. The double quotes on default are kept, and the line comment spacing becomes a single
  // space. "provider" is appended after base_url, and "# after providers" stays before display.
  EXPECT_EQ(render(*doc), R"(# Hermes config

model:
  default: "m1" # the model
  base_url: http://localhost:1234
  provider: velto

custom_providers:
  # first one
  - name: local
    models: [a, b]
  - base_url: https://relay/v1
    models:
      m9: 2
      m10: 1
    name: velto
# after providers
display: {compact: false} # flow
)");
}

TEST(YamlEdits, AFileOfCommentsOnlyGetsARootAndKeepsItsComments) {
  auto doc = parseYAML("# nothing yet\n# really\n");
  ASSERT_TRUE(doc);
  ASSERT_TRUE((*doc)->content.empty());
  (*doc)->content.push_back(yamlMapping());
  yamlMapSetScalar(rootOf(*doc), "key", "v");
  EXPECT_EQ(render(*doc), "# nothing yet\n# really\nkey: v\n");
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// Implicit keys are limited to 1024 characters; longer ones (escapes
// counted) are written as explicit "? " keys, in block and flow mappings.
TEST(YamlRender, KeysTooLongForImplicitKeysAreWrittenExplicitly) {
  // Each of the 600 '\x01' characters is written as the four-character escape "\x01", so the
  // quoted key is about 2400 characters, well past the 1024 limit.
  std::string escaped(600, '\x01');
  auto flow = yamlMapping();
  flow->style = YamlStyle::Flow;
  flow->content = {yamlScalar(escaped, "!!str"), yamlScalar("v")};
  auto root = yamlMapping();
  // The 2000-character plain key is too long as well, so the block mapping starts with "? ". The
  // escaped key inside the flow value gives "{? ".
  root->content = {yamlScalar(std::string(2000, 'k')), flow, yamlScalar(escaped), yamlScalar("w")};
  auto out = renderYAML(root);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->starts_with("? kkk"));
  EXPECT_NE(out->find("{? \"\\x01"), std::string::npos);
}

}  // namespace
}  // namespace velto
