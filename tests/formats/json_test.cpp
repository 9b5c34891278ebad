#include <gtest/gtest.h>

#include "formats/json.hpp"

using namespace velto;

namespace {

Json parsed(const std::string& text) {
  auto v = parseJSONObject(text, "测试.json");
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().message);
  return v ? *v : Json();
}

}  // namespace

TEST(RenderJSON, LayoutOfValues) {
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {R"({})", "{}\n"},
      {R"({"a":[],"b":{}})", "{\n  \"a\": [],\n  \"b\": {}\n}\n"},
      {R"({"model":1,"env":{"Z":true,"A":null},"$schema":"x"})",
       "{\n  \"$schema\": \"x\",\n  \"env\": {\n    \"A\": null,\n    \"Z\": true\n  },\n  \"model\": 1\n}\n"},
      {R"({"l":[1,"two",[3]]})", "{\n  \"l\": [\n    1,\n    \"two\",\n    [\n      3\n    ]\n  ]\n}\n"},
      // ASCII member order: $ < digits < upper < _ < lower.
      {R"({"b":0,"_":0,"B":0,"1":0,"$":0})",
       "{\n  \"$\": 0,\n  \"1\": 0,\n  \"B\": 0,\n  \"_\": 0,\n  \"b\": 0\n}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderJSON(parsed(c.in)), c.out) << c.in;
}

TEST(RenderJSON, NumbersFromFilesAndWriters) {
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {"8192", "8192"},   {"1.0", "1"},        {"1.50", "1.5"},   {"1e3", "1000"},
      {"1e21", "1e+21"},  {"1e-7", "1e-7"},    {"1e-6", "0.000001"}, {"-0.5", "-0.5"},
      {"123456789012345678901", "123456789012345680000"}, {"0.1", "0.1"},
      {"1.5e300", "1.5e+300"}, {"0", "0"},
  };
  for (const auto& c : cases) {
    Json v = parsed("{\"n\":" + c.in + "}");
    EXPECT_TRUE(v["n"].is_number_float()) << c.in;
    EXPECT_EQ(*encodeJSON(v, -1), "{\"n\":" + c.out + "}") << c.in;
  }
  Json set = Json::object();
  set["tokens"] = int64_t{200000};
  EXPECT_EQ(renderJSON(set), "{\n  \"tokens\": 200000\n}\n");
}

TEST(RenderJSON, StringEscapes) {
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"<a href=\"x?a=1&b=2\">", R"("\u003ca href=\"x?a=1\u0026b=2\"\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"中转站 ✓ 😀", "\"中转站 ✓ 😀\""},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"/", R"("/")"},
  };
  for (const auto& c : cases) EXPECT_EQ(*encodeJSON(Json(c.in), -1), c.out) << c.in;
}

TEST(RenderJSON, MembersSortedByUTF16CodeUnits) {
  Json v = Json::object();
  v["\uFF21"] = 1;            // U+FF21, after the surrogate pair in UTF-16 order
  v["\U0001F600"] = 2;        // U+1F600, encoded as D83D DE00
  v["a"] = 3;
  EXPECT_EQ(*encodeJSON(v, -1), "{\"a\":3,\"\U0001F600\":2,\"\uFF21\":1}");
}

TEST(EncodeJSON, OrderedRecordsAndStoreLayout) {
  OrderedJson rec = OrderedJson::object();
  rec["z"] = "<";
  rec["a"] = OrderedJson::array();
  EXPECT_EQ(*encodeJSON(rec, -1), R"({"z":"\u003c","a":[]})");
  EXPECT_EQ(encodeStoreJSON(rec), "{\n  \"z\": \"\\u003c\",\n  \"a\": []\n}");
  EXPECT_EQ(encodeStoreJSON(OrderedJson::object()), "{}");
  EXPECT_EQ(renderJSON(Json(std::nan(""))), "{}");
}

TEST(WalkJSONC, CommentsAndStrings) {
  struct Case { std::string in; std::string out; std::vector<std::string> comments; };
  const std::vector<Case> cases = {
      {"{\"u\":\"http://x\"}", "{\"u\":\"http://x\"}", {}},
      {"{'u':'a//b/*c*/'}", "{'u':'a//b/*c*/'}", {}},
      {R"({"q":"a\"//b"})", R"({"q":"a\"//b"})", {}},
      {"{ // note\n}", "{ \n}", {"// note\n"}},
      {"{ // crlf\r\n}", "{ \n}", {"// crlf\r\n"}},
      {"{}// last", "{}", {"// last"}},
      {"{/* a\nb */}", "{}", {"/* a\nb */"}},
      {"{/*/}", "{", {"/*/}"}},
      {"/**/x", "x", {"/**/"}},
      {"a/b/", "a/b/", {}},
      {"\"open // str", "\"open // str", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(walkJSONC(c.in, [&](const std::string& s) { got.push_back(s); }), c.out) << c.in;
    EXPECT_EQ(got, c.comments) << c.in;
  }
}

TEST(WithLeadingComments, MovesCommentsToTopAndIsStable) {
  const std::string old = "// top\n{\n  /* inner */ \"a\": 1\n}\n";
  const std::string rendered = "{\n  \"a\": 1\n}\n";
  const std::string once = withLeadingComments(old, rendered);
  EXPECT_EQ(once, "// top\n\n/* inner */\n{\n  \"a\": 1\n}\n");
  EXPECT_EQ(withLeadingComments(once, rendered), once);
  EXPECT_EQ(withLeadingComments("{}", rendered), rendered);
}

TEST(WithLeadingComments, ClosesABlockCommentLeftOpen) {
  const std::string rendered = "{}\n";
  for (const std::string old : {"{} /* open", "{} /*/", "{} /* ends in a star *"}) {
    const std::string once = withLeadingComments(old, rendered);
    EXPECT_EQ(stripJSONC(once), "\n" + rendered) << once;
    EXPECT_EQ(withLeadingComments(once, rendered), once);
  }
}

TEST(ParseJSONObject, EmptyNullAndRefusals) {
  EXPECT_EQ(parsed(""), Json::object());
  EXPECT_EQ(parsed(" \n\t "), Json::object());
  EXPECT_EQ(parsed("null"), Json::object());
  EXPECT_EQ(parsed("// c\n{\"a\": 1 /* x */}")["a"], 1.0);
  for (std::string bad : {"// only a comment", "[1]", "\"s\"", "3", "true", "{\"a\":1,}", "{a:1}", "{} {}"}) {
    auto r = parseJSONObject(bad, "Claude Code settings.json");
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().message.starts_with("Claude Code settings.json 不是合法 JSON：")) << r.error().message;
    EXPECT_GT(r.error().message.size(), std::string("Claude Code settings.json 不是合法 JSON：").size());
  }
}

TEST(ParseJSONObject, InvalidUTF8BecomesReplacementCharacter) {
  Json v = parsed("{\"k\":\"a\xff" "b\"}");
  EXPECT_EQ(v["k"], "a\uFFFDb");
}

TEST(JsonHelpers, EnsureObjectAndFields) {
  Json root = parsed(R"({"a":"text","b":{"keep":1}})");
  ensureObject(root, {"a", "x"})["y"] = 1;
  ensureObject(root, {"b"})["new"] = 2;
  EXPECT_EQ(root["a"]["x"]["y"], 1);
  EXPECT_EQ(root["b"]["keep"], 1.0);
  EXPECT_EQ(root["b"]["new"], 2);

  Json o = Json::object();
  setBoolField(o, "img", false);
  EXPECT_EQ(o["img"], false);
  setBoolField(o, "img", std::nullopt);
  EXPECT_FALSE(o.contains("img"));

  EXPECT_EQ(intOf(std::nullopt), 0);
  EXPECT_EQ(intOf(7), 7);
  EXPECT_EQ(firstInt({0, 4096}), 4096);
  EXPECT_EQ(firstInt({std::nullopt, -5, std::nullopt}), 0);
  EXPECT_EQ(*encodeJSON(toAnySlice({}), -1), "[]");
  EXPECT_EQ(*encodeJSON(toAnySlice({"a", "b"}), -1), R"(["a","b"])");
}
