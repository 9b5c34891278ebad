/*
 * Tests a line-based TOML text editor. It covers quoting values, recognising header and key/value
 * lines, reading and setting top-level keys, and replacing or removing whole sections. It also
 * covers the guard that refuses a bad edit. Most cases give the exact expected text, then load
 * valid inputs and outputs with toml++ to check the result is still TOML and holds what was
 * written. TomlEdit records each key it sets in `written`, and tomlGuard re-parses the edited text
 * and reads those keys back. Refusal messages are checked as the wording tomlSyntaxReason builds
 * from a parse error's position and fault.
 */
#include "formats/toml_edit.hpp"
#include "formats/toml_reason.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <functional>
#include <optional>
#include <string>

namespace velto {
namespace {

// Parses or fails the test with the parser's reason.
toml::table parseOrFail(const std::string& text) {
  // On a parse error this records a non-fatal failure and returns an empty table, so the caller
  // keeps running and its own lookups fail visibly instead of the test aborting here.
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << "not TOML: " << e << "\n---\n" << text;
    return {};
  }
}

// Lets a case ask whether toml++ accepts a text without making a rejection count as a test
// failure.
bool parses(const std::string& text) {
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

// ---- tomlQuote -------------------------------------------------------------

TEST(TomlQuote, EscapesAsTomlKnowsThem) {
  // `out` is the exact quoted form, surrounding quotes included; the loop also embeds it as a
  // key's value to prove toml++ accepts it.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"\nbye", R"("say \"hi\"\nbye")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      // bell, vertical tab, other controls and DEL have no short TOML escape
      {"\a\v", R"("\u0007\u000b")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"中文 café 😀 ⌘", R"("中文 café 😀 ⌘")"},
      {"a\u00a0b\u200bc\ufeff\u2028", R"("a\u00a0b\u200bc\ufeff\u2028")"},
      {"\u0085\u00ad", R"("\u0085\u00ad")"},
      {"\U000F0000\U0010FFFD", R"("\U000f0000\U0010fffd")"},
      {"\uE000", R"("\ue000")"},
      // bytes that are not UTF-8 become the replacement character, one per byte
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tomlQuote(c.in), c.out) << "input: " << c.in;
    // A quoted string can only stand as a value, so it is wrapped in a one-key document before
    // parsing.
    EXPECT_TRUE(parses("k = " + tomlQuote(c.in) + "\n")) << tomlQuote(c.in);
  }
}

// Standard UTF-8 encoding of one code point into one to four bytes. Example: U+00E9 gives
// 0xc0|(0xe9>>6)=0xc3, then 0x80|(0xe9&0x3f)=0xa9. Nothing checks for surrogates or values above
// 0x10FFFF, so callers must not pass them.
void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    // For the top value 0x10FFFF, 0x10FFFF>>18 is 4, so the lead byte is 0xf4.
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Quotes one string holding every Unicode scalar value and requires toml++ to read back exactly
// the same bytes, so no valid code point is altered or lost by tomlQuote.
TEST(TomlQuote, EveryCodePointLoadsBackUnchanged) {
  std::string all;
  for (char32_t c = 0; c <= 0x10ffff; ++c)
    if (c < 0xd800 || c > 0xdfff) appendUTF8(all, c);
  toml::table t = parseOrFail("k = " + tomlQuote(all) + "\n");
  EXPECT_EQ(t["k"].value<std::string>(), all);
}

// ---- headerOf / splitKV ----------------------------------------------------

TEST(TomlLines, HeaderOf) {
  // `name` is nullopt when the line is not a header; otherwise it is the text between the
  // brackets, with outer spaces trimmed and inner ones kept.
  struct Case {
    std::string line;
    std::optional<std::string> name;
  } cases[] = {
      {"[a]", "a"},
      {"  [ a.b ]  ", "a.b"},
      {"[a]\r", "a"},
      {"[[a]]", "a"},
      {"[[ a ]]", "a "},  // white space before the inner bracket stays
      {"[[a]", "a"},
      {"[]", ""},
      {"[\"x y\" . z]", "\"x y\" . z"},
      {"[a] # note", "a"},
      {"[[a]]#note", "a"},
      {R"(["a#]" ] # x)", R"("a#]")"},
      {R"(["a\"#"] # x)", R"("a\"#")"},
      {R"(['a\'] # x)", R"('a\')"},
      {"[a] x", std::nullopt},
      {"[a # x]", std::nullopt},
      {"a = [1]", std::nullopt},
      {"[", std::nullopt},
      {"]", std::nullopt},
      {"", std::nullopt},
      {"# [a]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(headerOf(c.line), c.name) << "line: " << c.line;
}

TEST(TomlLines, SplitKV) {
  // `ok` is false when no '=' stands outside quotes; otherwise `key` is the trimmed text before
  // that '=' and `value` the rest, with the trailing comment kept and a final CR dropped.
  struct Case {
    std::string line;
    bool ok;
    std::string key, value;
  } cases[] = {
      {"a = 1", true, "a", "1"},
      {"  a=1 # note\r", true, "a", "1 # note"},
      {R"(a = "b=c")", true, "a", R"("b=c")"},
      {R"("k=x" = 2)", true, R"("k=x")", "2"},
      {R"("q\"=" = 3)", true, R"("q\"=")", "3"},
      {R"('a\'=b' = 4)", true, R"('a\'=b')", "4"},  // a backslash skips in single quotes too
      {"= v", true, "", "v"},
      {"a.b = { c = 1 }", true, "a.b", "{ c = 1 }"},
      {"[a]", false, "", ""},
      {"just text", false, "", ""},
      {R"("open = )", false, "", ""},
  };
  for (const auto& c : cases) {
    auto kv = splitKV(c.line);
    // ASSERT ends the test here, because a missing result has no key or value to compare.
    ASSERT_EQ(kv.has_value(), c.ok) << "line: " << c.line;
    if (kv) {
      EXPECT_EQ(kv->key, c.key) << "line: " << c.line;
      EXPECT_EQ(kv->value, c.value) << "line: " << c.line;
    }
  }
}

// ---- tomlTopValue ----------------------------------------------------------

TEST(TomlTopValue, ReadsOnlyBeforeTheFirstNamedHeader) {
  // The key must be bare and stand before the first header with a non-empty name; an empty result
  // means not found. The first duplicate wins, and an empty `[]` header does not end the top-level
  // part.
  struct Case {
    std::string text, key, value;
  } cases[] = {
      {"model = \"x\"\n", "model", "\"x\""},
      {"# c\n\n  model = 1 # note\n[s]\n", "model", "1 # note"},
      {"[s]\nmodel = 1\n", "model", ""},
      {"\"model\" = 1\n", "model", ""},
      {"model = 1\nmodel = 2\n", "model", "1"},
      {"a = 1\r\nmodel = 2\r\n", "model", "2"},
      {"[s] # note\nmodel = 1\n", "model", ""},
      {"[s]\nx = 1\n[]\nmodel = 2\n", "model", "2"},
      {"", "model", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tomlTopValue(c.text, c.key), c.value) << c.text;
}

// ---- tomlSetTop ------------------------------------------------------------

struct EditCase {
  // `want` is the exact text the edit must produce.
  std::string text, want;
  bool breaks = false;  // valid TOML in, invalid out: the case tomlGuard refuses
};

// A valid input gives a valid output holding what was written, unless the case breaks.
void expectValid(const EditCase& c, const std::function<void(const toml::table&)>& holds) {
  // An input toml++ already rejects is checked only by its exact text, since there is nothing
  // valid to preserve.
  if (!parses(c.text)) return;
  // The output must load exactly when the case is not marked as breaking.
  EXPECT_EQ(parses(c.want), !c.breaks) << c.text;
  if (parses(c.want)) holds(parseOrFail(c.want));
}

TEST(TomlSetTop, ExactText) {
  // The value is raw TOML text that is already quoted; tomlSetTop writes it as given.
  const std::string v = "\"m\"";
  EditCase cases[] = {
      {"", "model = \"m\"\n"},
      {"\n\n", "model = \"m\"\n"},
      {"a = 1", "a = 1\nmodel = \"m\"\n"},
      {"a = 1\n\n\n", "a = 1\nmodel = \"m\"\n"},
      {"a = 1\r\n", "a = 1\r\nmodel = \"m\"\n"},
      // first header on line 5: the key takes line 5, after the blank line
      {"# top\na = 1\nb = 2\n\n[s]\nx = 1\n", "# top\na = 1\nb = 2\n\nmodel = \"m\"\n[s]\nx = 1\n"},
      {"[s]\nx = 1\n", "model = \"m\"\n[s]\nx = 1\n"},
      // indentation and trailing comment go with the old line
      {"  model = \"old\" # mine\n[s]\n", "model = \"m\"\n[s]\n"},
      {"a = 1\r\nmodel = 0\r\nb = 2\r\n", "a = 1\r\nmodel = \"m\"\nb = 2\r\n"},
      // only the first of duplicate lines is replaced
      {"model = 1\nmodel = 2\n", "model = \"m\"\nmodel = 2\n"},
      // a key that stands only in a section gets its own top-level line
      {"[s]\nmodel = 1\n", "model = \"m\"\n[s]\nmodel = 1\n"},
      {"\"model\" = 1\n", "\"model\" = 1\nmodel = \"m\"\n", true},
      {"# model = 1\n", "# model = 1\nmodel = \"m\"\n"},
      {"[s] # note\nx = 1\n", "model = \"m\"\n[s] # note\nx = 1\n"},
      {"model = 1\n[s]\n", "model = \"m\"\n[s]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tomlSetTop(c.text, "model", v), c.want) << c.text;
    expectValid(c, [&](const toml::table& t) { EXPECT_EQ(t["model"].value<std::string>(), "m") << c.text; });
  }
}

// ---- tomlSetSection --------------------------------------------------------

TEST(TomlSetSection, ExactText) {
  // Each pair is a key and raw value text, written in this order as the new section body.
  const TomlPairs pairs = {{"name", "\"Velto\""}, {"base_url", "\"https://r/v1\""}};
  // `body` has no final newline; each case adds one only where a header or the end of the text
  // follows it.
  const std::string body = "name = \"Velto\"\nbase_url = \"https://r/v1\"";
  EditCase cases[] = {
      {"", "[p]\n" + body + "\n"},
      {"\n", "[p]\n" + body + "\n"},
      {"a = 1", "a = 1\n\n[p]\n" + body + "\n"},
      {"a = 1\n\n\n\n", "a = 1\n\n[p]\n" + body + "\n"},
      // the old body goes whole: keys, comments, the blank line before the next header
      {"[p]\nold = 1\n# c\n\n[q]\nx = 1\n", "[p]\n" + body + "\n[q]\nx = 1\n"},
      // the last section takes the text's final empty line with it
      {"a = 1\n[p]\nold = 1\n", "a = 1\n[p]\n" + body},
      {"[p]\nold = 1\n[p.sub]\ny = 2\n", "[p]\n" + body + "\n[p.sub]\ny = 2\n"},
      {"[p]\nold = 1\n[q]\n[p]\nold = 2\n", "[p]\n" + body + "\n[q]\n[p]\nold = 2\n"},
      {"[[p]]\nold = 1\n", "[[p]]\n" + body},
      {"  [ p ]  \nold = 1\n", "  [ p ]  \n" + body},
      {"[p]\r\nold = 1\r\n[q]\r\n", "[p]\r\n" + body + "\n[q]\r\n"},
      {"[p] # note\nold = 1\n", "[p] # note\n" + body},
      // names are compared as written; inline tables and dotted keys are no sections
      {"[\"p\"]\nold = 1\n", "[\"p\"]\nold = 1\n\n[p]\n" + body + "\n", true},
      {"p = { old = 1 }\n", "p = { old = 1 }\n\n[p]\n" + body + "\n", true},
      {"p.old = 1\n", "p.old = 1\n\n[p]\n" + body + "\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tomlSetSection(c.text, "p", pairs), c.want) << c.text;
    expectValid(c, [&](const toml::table& t) {
      auto p = t["p"].is_array() ? t["p"][0] : t["p"];  // [[p]] holds the body in its first table
      EXPECT_EQ(p["name"].value<std::string>(), "Velto") << c.text;
      EXPECT_EQ(p["base_url"].value<std::string>(), "https://r/v1") << c.text;
    });
  }
}

// With no pairs, only the header stays. A section appended after other text gets a blank separator
// line first; `{}` on "a = 1\n" gives "a = 1\n\n[p]\n\n".
TEST(TomlSetSection, EmptyBody) {
  EXPECT_EQ(tomlSetSection("[p]\nold = 1\n[q]\n", "p", {}), "[p]\n[q]\n");
  EXPECT_EQ(tomlSetSection("a = 1\n", "p", {}), "a = 1\n\n[p]\n\n");
  // a CR LF header left last keeps its line feed: a lone CR would not load
  EXPECT_EQ(tomlSetSection("[p]\r\nold = 1\r\n", "p", {}), "[p]\r\n");
}

// ---- tomlRemoveSections / tomlHasSection -----------------------------------

TEST(TomlRemoveSections, DropsHeaderAndWholeBody) {
  // Selects sections by their header name as written: "velto" and its dotted children, but not
  // "veltox", because the prefix check needs the dot.
  auto isVelto = [](std::string_view name) { return name == "velto" || name.starts_with("velto."); };
  // Each removed section takes its body up to the next header, trailing comments and blank lines
  // included.
  EditCase cases[] = {
      {"a = 1\n[x]\nb = 2\n\n[velto]\nc = 3\n# tail\n\n[y]\nd = 4\n", "a = 1\n[x]\nb = 2\n\n[y]\nd = 4\n"},
      {"a = 1\n[velto]\nc = 3\n", "a = 1"},
      {"a = 1\r\n[velto]\r\nc = 3\r\n", "a = 1\r\n"},  // never a lone CR at the end
      {"[velto]\nc = 3\n[velto.sub]\nd = 4\n[veltox]\n", "[veltox]\n"},
      {"[[velto]]\nx = 1\n[[velto]]\ny = 2\n[z]\n", "[z]\n"},
      {"[velto] # note\nc = 3\n[x]\n", "[x]\n"},
      {"velto = 1\n", "velto = 1\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tomlRemoveSections(c.text, isVelto), c.want) << c.text;
}

// The cases accept "[p]" with surrounding space or a CR, and even "[p" with no closing bracket.
// They reject a spaced name, an array header, a trailing comment and a dotted child.
TEST(TomlHasSection, MatchesOnlyTheExactBracketedName) {
  struct Case {
    std::string text;
    bool has;
  } cases[] = {
      {"[p]\n", true},
      {"a = 1\n  [p]  \r\n", true},
      {"[p", true},
      {"[ p ]\n", false},
      {"[[p]]\n", false},
      {"[p] # note\n", false},
      {"[p.q]\n", false},
      {"p = 1\n", false},
      {"# [p]\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tomlHasSection(c.text, "p"), c.has) << c.text;
}

// ---- a real file through the editor ----------------------------------------

const std::string kUserConfig =
    "# my codex config\r\n"
    "model = \"gpt-5\"   # default\r\n"
    "approval_policy = \"on-request\"\r\n"
    "\r\n"
    "[model_providers.other] # work\r\n"
    "name = \"Other\"\r\n"
    "base_url = \"https://other.example/v1\"\r\n"
    "\r\n"
    "[profiles.fast]\r\n"
    "model = \"o4-mini\"\r\n"
    "\r\n"
    "[[mcp.servers]]\r\n"
    "cmd = [\"a\", \"b\"]\r\n"
    "\r\n"
    "[model_providers.velto] # written by hand\r\n"
    "name = \"stale\"\r\n"
    "wire_api = \"chat\"\r\n";

// Three edits in a row run on a CR LF file that has comments, an array of tables and a stale
// section for the target. The test then loads the result, checks both written and untouched
// values, and finally removes the section again.
TEST(TomlEditor, ValidFileStaysValidAndHoldsTheWrittenValues) {
  // The id holds a quote, a tab, DEL and the invalid byte 0xff; per the quoting cases, 0xff reads
  // back as U+FFFD.
  const std::string model = "vendor/odd \"id\"\t\x7f\xff";
  std::string text = tomlSetTop(kUserConfig, "model", tomlQuote(model));
  text = tomlSetTop(text, "model_provider", tomlQuote("velto"));
  text = tomlSetSection(text, "model_providers.velto",
                        {{"name", tomlQuote("Velto")}, {"base_url", tomlQuote("https://relay/v1")}, {"n", "3"}});
  toml::table t = parseOrFail(text);
  EXPECT_EQ(t["model"].value<std::string>(), "vendor/odd \"id\"\t\x7f\ufffd");
  EXPECT_EQ(t["model_provider"].value<std::string>(), "velto");
  EXPECT_EQ(t["model_providers"]["velto"]["name"].value<std::string>(), "Velto");
  EXPECT_EQ(t["model_providers"]["velto"]["n"].value<int64_t>(), 3);
  EXPECT_EQ(t["model_providers"]["other"]["name"].value<std::string>(), "Other");
  EXPECT_EQ(t["profiles"]["fast"]["model"].value<std::string>(), "o4-mini");
  EXPECT_EQ(t["approval_policy"].value<std::string>(), "on-request");
  // untouched lines keep their CR LF
  EXPECT_NE(text.find("[profiles.fast]\r\nmodel = \"o4-mini\"\r\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("# my codex config\r\nmodel = "));
  // Replacing a section keeps only the new pairs, so the hand-written wire_api key is gone.
  EXPECT_FALSE(t["model_providers"]["velto"]["wire_api"]);

  // The predicate matches only this exact name, so model_providers.other must survive.
  std::string removed = tomlRemoveSections(text, [](std::string_view n) { return n == "model_providers.velto"; });
  toml::table r = parseOrFail(removed);
  EXPECT_FALSE(r["model_providers"]["velto"]);
  EXPECT_TRUE(r["model_providers"]["other"]);
}

// ---- tomlGuard ---------------------------------------------------------------

TEST(TomlGuard, RefusesToBreakAValidFile) {
  const TomlPairs pairs = {{"name", tomlQuote("Velto")}};
  // Each input is valid and defines the target table in a way a line editor does not see as that
  // header: an inline table, dotted keys, a quoted header name, or header text inside a multi-line
  // string. Setting the section then yields text that no longer parses.
  std::string breaking[] = {
      "model_providers = { velto = { name = \"x\" } }\n",
      "model_providers.velto.name = \"x\"\n",
      "[model_providers]\nvelto.name = \"x\"\n",
      "[\"model_providers\".velto]\nname = \"x\"\n",
      "s = \"\"\"\n[model_providers.velto]\n\"\"\"\n",
  };
  for (const auto& old : breaking) {
    ASSERT_TRUE(parses(old)) << old;
    std::string edited = tomlSetSection(old, "model_providers.velto", pairs);
    // Without a `written` list, the guard only checks that the edited text parses when the old
    // text did.
    auto guarded = tomlGuard("/home/u/.codex/config.toml", old, edited);
    ASSERT_FALSE(guarded.has_value()) << edited;
    // The message opens with the path and the refusal wording, then gives the line and column.
    EXPECT_TRUE(guarded.error().message.starts_with(
        "/home/u/.codex/config.toml 改写后不是合法 TOML，已放弃写入：第 "))
        << guarded.error().message;
  }
}

// The reader's faults in the user's words, at the line and column it stopped.
TEST(TomlSyntaxReason, NamesThePlaceAndTheFaultInChinese) {
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"a = 1\nkey value\n", "第 2 行第 5 列，键后面缺少等号"},
      {"a = \"open\n", "第 1 行第 10 列，有未转义的控制字符"},
      {"a = \"\"\"open\n", "第 1 行第 13 列，内容不完整，在此意外结束"},
      {"[s]\nx = 1\nx = 2\n", "第 3 行第 5 列，重复定义了已有的键或表"},
      {"n = 012\n", "第 1 行第 8 列，数字的写法不对"},
      {"t = 2024-13-01\n", "第 1 行第 12 列，日期或时间的写法不对"},
      {"a = [1, 2\nb = 3\n", "第 2 行第 1 列，数组或内联表的括号、逗号不对"},
      {"s = \"\\q\"\n", "第 1 行第 7 列，字符串里有无法识别的转义"},
      {"s = \"\xff\"\n", "第 1 行第 5 列，有无效的 UTF-8 字节"},
      {"= 1\n", "第 1 行第 1 列，键的写法不对"},
      {"a = \n", "第 1 行第 5 列，值的写法不对"},
  };
  // Every case must fail to parse; the reason combines the parser's line and column with a wording
  // chosen from the kind of fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)toml::parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const toml::parse_error& e) {
      EXPECT_EQ(tomlSyntaxReason(e), c.reason) << e.description();
    }
  }
  // An exception that is not a parse error has no position, so only a generic reason comes back.
  EXPECT_EQ(tomlSyntaxReason(std::runtime_error("boom")), "有语法错误");
}

TEST(TomlGuard, ABrokenEditIsRefusedInTheUsersWords) {
  const std::string old = "a = 1\n";
  auto guarded = tomlGuard("/home/u/.codex/config.toml", old, "a = 1\nb = [1,\n");
  ASSERT_FALSE(guarded.has_value());
  EXPECT_EQ(guarded.error().message,
            "/home/u/.codex/config.toml 改写后不是合法 TOML，已放弃写入：第 2 行第 9 列，内容不完整，在此意外结束");
}

TEST(TomlGuard, RefusesAValidFileThatDoesNotHoldTheWrittenValues) {
  // a header-like line inside a multi-line string takes the top-level key into the string
  const std::string old = "notes = \"\"\"\nkeep this\n[not a header]\n\"\"\"\n[s]\nx = 1\n";
  // TomlEdit applies each call to its own text and appends every key it sets to `written`.
  TomlEdit edit(old);
  edit.setTop("model", tomlQuote("m"));
  // The key lands just before the first line that looks like a header, and that line sits inside
  // the string.
  ASSERT_EQ(edit.text(), "notes = \"\"\"\nkeep this\nmodel = \"m\"\n[not a header]\n\"\"\"\n[s]\nx = 1\n");
  ASSERT_TRUE(parses(edit.text()));
  // Given `written`, the guard reads each key back; "model" is now part of the notes string, so
  // this fails although the text parses.
  auto guarded = tomlGuard("/h/config.toml", old, edit.text(), edit.written);
  ASSERT_FALSE(guarded.has_value());
  EXPECT_EQ(guarded.error().message, "/h/config.toml 改写后读不回写入的 model，已放弃写入");

  // a value written into a table that is an array of tables is not where the client looks
  const std::string array = "[[p.q]]\nname = \"a\"\n";
  TomlEdit arr(array);
  arr.setSection("p.q", {{"name", tomlQuote("b")}});
  // `[[p.q]]` makes p.q an array, so reading p.q.name as a table path finds nothing and the guard
  // refuses.
  EXPECT_FALSE(tomlGuard("c.toml", array, arr.text(), arr.written).has_value());
}

TEST(TomlGuard, ReadsBackQuotedKeysAndEveryKindOfValue) {
  const std::string id = "velto/we\"ird\xff";
  TomlEdit edit("# mine\n");
  edit.setTop("default_model", tomlQuote(id));
  edit.setSection("models." + tomlQuote(id),
                  {{"model", tomlQuote(id)}, {"size", "200000"}, {"caps", "[\"tool_use\"]"}, {"on", "true"}});
  // One top-level key plus four section keys, recorded in call order.
  ASSERT_EQ(edit.written.size(), 5u);
  EXPECT_EQ(edit.written[1].fullKey(), "models.\"velto/we\\\"ird\\ufffd\".model");
  auto guarded = tomlGuard("c.toml", "# mine\n", edit.text(), edit.written);
  ASSERT_TRUE(guarded.has_value()) << guarded.error().message;
  // On success the guard returns the edited text, which parses back to the written values.
  toml::table t = parseOrFail(*guarded);
  EXPECT_EQ(t["models"]["velto/we\"ird\ufffd"]["size"].value<int64_t>(), 200000);

  // a value that differs from what was noted is caught
  edit.written[2].rawValue = "200001";
  EXPECT_FALSE(tomlGuard("c.toml", "# mine\n", edit.text(), edit.written).has_value());
}

// The read-back compares what a key means and what a value means, however
// either is spelled: a file that holds the written value in another spelling
// passes, one that holds another value, type or integer base is refused.
TEST(TomlGuard, ReadsBackMeaningsNotSpellings) {
  struct Case {
    std::string file, key, raw;
    bool holds;
  };
  // Old and new text are the same in each case, so only the read-back decides. Strings match by
  // content across literal, basic and multi-line forms. Integers match by value but not across
  // bases, and types are never coerced. A quoted key segment holding a dot differs from a dotted
  // path, and spaces around dots are ignored.
  const Case cases[] = {
      {"s = 'a\"b'\n", "s", "\"a\\\"b\"", true},
      {"s = \"a\\tb\\\\\"\n", "s", "\"a\tb\\\\\"", true},
      {"s = \"\"\"x\"\"\"\n", "s", "\"x\"", true},
      {"s = \"x \"\n", "s", "\"x\"", false},
      {"s = \"é\"\n", "s", "\"\\u00e9\"", true},
      {"n = 17\n", "n", "17", true},
      {"n = 0x11\n", "n", "17", false},
      {"n = -5\n", "n", "-5", true},
      {"n = 5\n", "n", "-5", false},
      {"n = 1\n", "n", "\"1\"", false},
      {"n = \"1\"\n", "n", "1", false},
      {"b = true\n", "b", "true", true},
      {"b = \"true\"\n", "b", "true", false},
      {"a = [\"x\"]\n", "a", "[\"x\"]", true},
      {"a = [\"y\"]\n", "a", "[\"x\"]", false},
      {"[t.\"a.b\"]\nc = 1\n", "t.\"a.b\".c", "1", true},
      {"[t.a.b]\nc = 1\n", "t.\"a.b\".c", "1", false},
      {"[t.'x\"y']\nc = 1\n", "t.\"x\\\"y\".c", "1", true},
      {"[t]\nc = 1\n", "t . c", "1", true},
      {"[t]\nc = 1\n", "t.c.d", "1", false},
  };
  for (const auto& c : cases) {
    auto guarded = tomlGuard("c.toml", c.file, c.file, {{c.key, c.raw}});
    EXPECT_EQ(guarded.has_value(), c.holds) << c.file << c.key << " = " << c.raw;
  }

  // keys of one section read one after the other, and a key that only
  // starts like the one before it
  const std::string file = "[t.\"a.b\"]\nc = 1\nd = 2\n[t.a]\nb = 3\n[t.\"a.bc\"]\ne = 4\n";
  struct Run {
    std::vector<TomlWritten> written;
    bool holds;
  };
  // Reads within one section must not reuse a wrong table: e lives under "a.bc" and not "a.b", d
  // is 2 and not 3, t.a has no c, and c is an integer, so c.x cannot be read.
  const Run runs[] = {
      {{{"t.\"a.b\".c", "1"}, {"t.\"a.b\".d", "2"}, {"t.a.b", "3"}, {"t.\"a.bc\".e", "4"}}, true},
      {{{"t.\"a.b\".c", "1"}, {"t.\"a.b\".e", "4"}}, false},
      {{{"t.\"a.b\".c", "1"}, {"t.\"a.b\".d", "3"}}, false},
      {{{"t.a.b", "3"}, {"t.a.c", "1"}}, false},
      {{{"t.\"a.b\".c", "1"}, {"t.\"a.b\".c.x", "1"}}, false},
  };
  for (const auto& r : runs)
    EXPECT_EQ(tomlGuard("c.toml", file, file, r.written).has_value(), r.holds) << r.written.back().key;
}

TEST(TomlGuard, PassesValidResultsAndFilesThatWereAlreadyInvalid) {
  auto ok = tomlGuard("c.toml", "a = 1\n", "a = 2\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "a = 2\n");

  // "a = " has no value, so the old text is already invalid and the guard passes the edit through
  // unchecked.
  const std::string broken = "a = \n[p]\nx = 1\n";
  std::string edited = tomlSetSection(broken, "p", {{"x", "2"}});
  auto kept = tomlGuard("c.toml", broken, edited);
  ASSERT_TRUE(kept.has_value());
  // The last section takes the text's final newline, as in the section cases.
  EXPECT_EQ(*kept, "a = \n[p]\nx = 2");
}

TEST(TomlEdit, TakeTextGivesTheTextAndKeepsWhatWasWritten) {
  TomlEdit edit("# mine\n[s]\nx = 1\n");
  edit.setTop("model", tomlQuote("m"));
  edit.setSection("models.a", {{"name", tomlQuote("a")}});
  // Copied first, because takeText moves the text out and leaves the editor's text empty.
  const std::string text = edit.text();
  EXPECT_EQ(edit.takeText(), text);
  EXPECT_EQ(edit.text(), "");
  ASSERT_EQ(edit.written.size(), 2u);
  // `written` survives takeText, so the guard can still read back both keys.
  EXPECT_TRUE(tomlGuard("c.toml", "# mine\n[s]\nx = 1\n", text, edit.written).has_value());
}

}  // namespace
}  // namespace velto
