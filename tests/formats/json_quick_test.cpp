// The quick reader must give exactly the full reader's tree, numbers as
// doubles, or give up; it must never read a text the full reader refuses.
#include "formats/json_quick.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../fuzz/jsonc_check.hpp"
#include "support/fuzz_corpus.hpp"

namespace velto {
namespace {

// The full reader's tree with numbers turned into doubles afterwards.
Json fullRead(const std::string& text) {
  Json value = Json::parse(text);
  std::function<void(Json&)> toDoubles = [&](Json& v) {
    if (v.is_structured()) {
      for (auto& child : v) toDoubles(child);
    } else if (v.is_number()) {
      v = v.get<double>();
    }
  };
  toDoubles(value);
  return value;
}

TEST(ReadJSONQuickly, GivesTheFullReadersTreeOnPlainJSON) {
  const std::string texts[] = {
      R"({"b": 1, "a": [true, false, null, "x"], "c": {"d": -2.5e3, "e": {}}, "f": []})",
      R"({"n": [0, -0, 1, -1, 0.5, 1e2, 1E-2, -1.5e+300, 5e-324, 4.9e-324]})",
      R"({"big": [9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616]})",
      R"({"neg": [-9223372036854775808, -9223372036854775809, 123456789012345678901234567890]})",
      R"({"k": 1, "k": {"x": 2}, "a": 3, "k": [4]})",
      R"({"z": 1, "y": 2, "x": 3})",
      R"({"s": "\"\\\/\b\f\n\r\t\u0000\u00e9\u4e2d\ud83d\ude00 é中😀 \u007f"})",
      " \t\r\n{ \"a\" : [ 1 , 2 ] } \n",
      "[1, 2, [3, [4]]]",
      "\"top\"",
      "3",
      "null",
  };
  for (const auto& text : texts) {
    auto quick = readJSONQuickly(text, 1000);
    ASSERT_TRUE(quick.has_value()) << text;
    // dump() tells a double from an integer and -0.0 from 0.0
    EXPECT_EQ(quick->dump(), fullRead(text).dump()) << text;
  }
}

TEST(ReadJSONQuickly, GivesUpOnWhatTheFullReaderRefusesOrCannotHold) {
  const std::string texts[] = {
      "", " ", "{", "}", "{\"a\":1,}", "[1,]", "{a:1}", "{'a':1}", "{\"a\" 1}", "{} {}", "01", "-", "1.", ".5",
      "+1", "1e", "1e+", "0x10", "NaN", "Infinity", "tru", "nul", "\"\t\"", "\"a\nb\"", "\"\\x\"", "\"\\u12\"",
      "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\\udc00\"", "\"open", "\"\xff\"", "\"\xc0\x80\"", "\xef\xbb\xbf{}",
      "1e400", "-1e400", "[[[[1]]]]",
  };
  for (const auto& text : texts) EXPECT_FALSE(readJSONQuickly(text, 3).has_value()) << text;
  EXPECT_TRUE(readJSONQuickly("[[[1]]]", 3).has_value());
}

TEST(ReadJSONQuickly, AgreesWithTheFullReaderOnTheFuzzCorpus) {
  for (const auto& [path, text] : testing::fuzzCorpus("corpus-jsonc")) {
    const std::string body = sanitizeUTF8(stripJSONC(text));
    auto quick = readJSONQuickly(body, 1000);
    if (!quick) continue;
    Json full;
    try {
      full = fullRead(body);
    } catch (const Json::exception&) {
      ADD_FAILURE() << "read a text the full reader refuses: " << path;
      continue;
    }
    EXPECT_EQ(quick->dump(), full.dump()) << path;
  }
}

}  // namespace
}  // namespace velto
