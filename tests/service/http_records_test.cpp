#include "service/http_records.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(HttpRecords, DecodesComponents) {
  struct Case {
    const char* text;
    bool plusIsSpace;
    const char* want;
  } cases[] = {
      {"/api/scan", false, "/api/scan"},
      {"/a%20b%2Fc", false, "/a b/c"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%e4%B8%AD", true, "\xe4\xb8\xad"},
      {"100%", true, "100%"},      // a lone percent stays
      {"%4", true, "%4"},          // cut short
      {"%zz%41", true, "%zzA"},    // not hex
  };
  for (const auto& c : cases) EXPECT_EQ(decodeURLComponent(c.text, c.plusIsSpace), c.want) << c.text;
}

TEST(HttpRecords, ParsesQueryPairs) {
  HttpParams params;
  parseQueryText("base=https%3A%2F%2Fr.example&key=sk+1&&=x&flag&key=second", params);
  EXPECT_EQ(params.size(), 4u);
  HttpRequest req;
  req.params = params;
  EXPECT_EQ(req.param("base"), "https://r.example");
  EXPECT_EQ(req.param("key"), "sk 1");  // the first of two
  EXPECT_EQ(req.param("flag"), "");
  EXPECT_EQ(req.param("missing"), "");
}

TEST(HttpRecords, HeadersIgnoreCaseAndReplace) {
  HttpRequest req;
  req.headers.emplace("Content-Type", "application/json");
  EXPECT_TRUE(req.hasHeader("content-type"));
  EXPECT_EQ(req.header("CONTENT-TYPE"), "application/json");
  EXPECT_FALSE(req.hasHeader("Origin"));

  HttpResponse res;
  res.setHeader("Connection", "keep-alive");
  res.setContent("{}", "application/json");
  res.setHeader("connection", "close");
  EXPECT_EQ(res.headers.count("Connection"), 1u);
  EXPECT_EQ(res.headers.find("Connection")->second, "close");
  EXPECT_EQ(res.body, "{}");
  EXPECT_EQ(res.headers.find("content-type")->second, "application/json");
}

}  // namespace
}  // namespace velto
