#include <gtest/gtest.h>

#include "catalogue/catalog_json.hpp"

namespace velto {
namespace {

std::vector<catalogItem> parsed(std::string_view body) {
  auto got = parseCatalog(body);
  EXPECT_TRUE(got) << body << " -> " << (got ? "" : got.error().message);
  return got ? got->items : std::vector<catalogItem>{};
}

constexpr const char* kFullEntry = R"({
  "video_specs": {"z": 1, "a": [1.5, "帧", null]},
  "max_out_available": 0, "max_output_tokens": 8192, "max_allowed_size": -1, "context_length": 9223372036854775807,
  "supports_video": false, "supports_images": true, "reasoning_default_effort": " high ",
  "reasoning_supported_efforts": ["low", " high "], "only_reasoning": false, "supports_reasoning": true,
  "supports_tool_call": true, "type": " chat ", "landing_rate": " 0.8 ", "credits": "\u3000 1.5x ", "id": " m1 ",
  "unknown": {"anything": [1, 2]}
})";

TEST(CatalogJson, FullEntryIsNormalisedAndWrittenInFieldOrder) {
  auto items = parsed(std::string(R"({"object":"list","data":[)") + kFullEntry + "]}");
  ASSERT_EQ(items.size(), 1u);
  const catalogItem& it = items[0];
  EXPECT_EQ(it.ID, " m1 ");  // ids are kept as sent
  EXPECT_EQ(it.Credits, "1.5x");
  EXPECT_EQ(it.LandingRate, "0.8");
  EXPECT_EQ(it.Type, "chat");
  EXPECT_EQ(it.DefaultEffort, "high");
  EXPECT_EQ(it.ReasoningEfforts, (std::vector<std::string>{"low", " high "}));
  EXPECT_EQ(it.SupportsVideo, std::optional<bool>(false));
  EXPECT_EQ(it.MaxOutAvailable, std::optional<int64_t>(0));
  EXPECT_EQ(it.ContextLength, std::optional<int64_t>(INT64_MAX));
  EXPECT_EQ(it.VideoSpecs, R"({"z":1,"a":[1.5,"帧",null]})");
  EXPECT_EQ(catalogItemToJson(it).dump(),
            R"({"id":" m1 ","credits":"1.5x","landing_rate":"0.8","type":"chat","supports_tool_call":true,)"
            R"("supports_reasoning":true,"only_reasoning":false,"reasoning_supported_efforts":["low"," high "],)"
            R"("reasoning_default_effort":"high","supports_images":true,"supports_video":false,)"
            R"("context_length":9223372036854775807,"max_allowed_size":-1,"max_output_tokens":8192,)"
            R"("max_out_available":0,"video_specs":{"z":1,"a":[1.5,"帧",null]}})");
}

TEST(CatalogJson, AbsenceIsKeptApartFromFalseAndZero) {
  auto items = parsed(R"({"data":[
    {"id":"only-id"},
    {"id":"nulls","supports_images":null,"context_length":null,"credits":null,
     "reasoning_supported_efforts":null,"video_specs":null},
    {"id":"false","supports_images":false,"context_length":0,"reasoning_supported_efforts":[]}]})");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(catalogItemToJson(items[0]).dump(), R"({"id":"only-id"})");
  EXPECT_EQ(catalogItemToJson(items[1]).dump(), R"({"id":"nulls"})");
  EXPECT_EQ(catalogItemToJson(items[2]).dump(), R"({"id":"false","supports_images":false,"context_length":0})");
}

TEST(CatalogJson, KeysMatchInAnyLetterCase) {
  auto items = parsed(R"({"DATA":[{"ID":"a","Credits":"2","SUPPORTS_IMAGES":true,"Context_Length":5}]})");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ID, "a");
  EXPECT_EQ(items[0].Credits, "2");
  EXPECT_EQ(items[0].SupportsImages, std::optional<bool>(true));
  EXPECT_EQ(items[0].ContextLength, std::optional<int64_t>(5));
}

TEST(CatalogJson, EmptyIdsAreDroppedAndDuplicatesKept) {
  auto items = parsed(R"({"data":[{"id":""},{"credits":"1"},null,{"id":"a"},{"id":"b"},{"id":"a","type":"image"}]})");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ID, "a");
  EXPECT_EQ(items[1].ID, "b");
  EXPECT_EQ(items[2].ID, "a");
  EXPECT_EQ(items[2].Type, "image");
}

TEST(CatalogJson, CataloguesWithoutEntriesParseEmpty) {
  for (const char* body : {R"({"data":[]})", R"({})", R"({"data":null})", "null", R"({"data":[{"id":""}]})"})
    EXPECT_TRUE(parsed(body).empty()) << body;
}

TEST(CatalogJson, WrongTypesRejectTheWholeReply) {
  struct Case {
    const char* body;
    const char* mentions;
  } cases[] = {
      {R"({"data":[{"id":"a"},{"id":"b","credits":2}]})", "data[1].credits"},
      {R"({"data":[{"id":"a","context_length":1.5}]})", "context_length"},
      {R"({"data":[{"id":"a","context_length":1e3}]})", "context_length"},
      {R"({"data":[{"id":"a","max_output_tokens":9223372036854775808}]})", "max_output_tokens"},
      {R"({"data":[{"id":"a","supports_images":"true"}]})", "supports_images"},
      {R"({"data":[{"id":"a","supports_video":1}]})", "supports_video"},
      {R"({"data":[{"id":"a","reasoning_supported_efforts":"high"}]})", "reasoning_supported_efforts"},
      {R"({"data":[{"id":"a","reasoning_supported_efforts":["low",3]}]})", "reasoning_supported_efforts"},
      {R"({"data":[{"id":"a","reasoning_supported_efforts":[null]}]})", "reasoning_supported_efforts"},
      {R"({"data":[{"id":7}]})", "id"},
      {R"({"data":{"id":"a"}})", "data"},
      {R"({"data":["a"]})", "data[0]"},
      {R"([{"id":"a"}])", ""},
      {R"("text")", ""},
      {R"({"data":[{"id":"a"}]} trailing)", ""},
      {R"({"data":[{"id":"a"})", ""},
      {"", ""},
      {"<html>502 Bad Gateway</html>", ""},
  };
  for (const auto& c : cases) {
    auto got = parseCatalog(c.body);
    ASSERT_FALSE(got) << c.body;
    EXPECT_FALSE(got.error().message.empty()) << c.body;
    EXPECT_NE(got.error().message.find(c.mentions), std::string::npos) << got.error().message;
  }
}

// n entries with ids m0, m1, ...
std::string numbered(int n) {
  std::string body = R"({"data":[)";
  for (int i = 0; i < n; ++i) body += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + R"("})";
  return body + "]}";
}

std::vector<std::string> idsOf(const ParsedCatalog& c) {
  std::vector<std::string> ids;
  for (const auto& item : c.items) ids.push_back(item.ID);
  return ids;
}

TEST(CatalogJson, PastTheCapOnlyPickedModelsAreKept) {
  // Within the cap every entry is kept, pick or not.
  const ModelPick pick = {"m1", "m4", "absent"};
  auto within = parseCatalog(numbered(5), &pick, 5);
  ASSERT_TRUE(within);
  EXPECT_EQ(within->listed, 5u);
  EXPECT_EQ(within->items.size(), 5u);

  // Past it, without a pick, nothing more is kept but every entry is counted.
  auto over = parseCatalog(numbered(8), nullptr, 5);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->listed, 8u);
  EXPECT_EQ(over->items.size(), 5u);

  // With a pick: the first entry of each picked id, in catalogue order.
  auto picked = parseCatalog(R"({"data":[{"id":"m4"},{"id":"m0"},{"id":"m1","type":"first"},{"id":"m2"},)"
                             R"({"id":"m1","type":"second"},{"id":"m3"}]})",
                             &pick, 3);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->listed, 6u);
  EXPECT_EQ(idsOf(*picked), (std::vector<std::string>{"m4", "m1"}));
  EXPECT_EQ(picked->items[1].Type, "first");

  // Entries past the cap are still checked.
  auto broken = parseCatalog(R"({"data":[{"id":"a"},{"id":"b"},{"id":"c","credits":1}]})", &pick, 1);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("data[2].credits"), std::string::npos) << broken.error().message;
}

TEST(CatalogJson, TheLastDataListCountsAndOtherMembersAreOnlyChecked) {
  auto got = parseCatalog(R"({"data":[{"id":"old","credits":1}],"meta":{"data":[{"id":"nested"}]},)"
                          R"("Data":[{"id":"new"},{"id":"newer","video_specs":{"a":[{"b":null}]}}],"tail":[1,{"x":"y"}]})");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(idsOf(*got), (std::vector<std::string>{"new", "newer"}));
  EXPECT_EQ(got->items[1].VideoSpecs, R"({"a":[{"b":null}]})");
  EXPECT_EQ(got->listed, 2u);
}

TEST(CatalogJson, SyntaxErrorsNameTheLineAndColumnInChinese) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"{\"data\":[", "第 1 行第 10 列，内容不完整，在此意外结束"},
      {"{\"data\":\n  [nope]}", "第 2 行第 5 列，有无法识别的内容"},
      {"<html>", "第 1 行第 1 列，有无法识别的内容"},
      {"{\"data\":[]} trailing", "第 1 行第 15 列，有无法识别的内容"},
      {"{\"data\":[1,]}", "第 1 行第 12 列，有多余或缺少的符号"},
      {"{\"data\":[1e999]}", "数字超出范围"},
  };
  for (const auto& c : cases) {
    auto got = parseCatalog(c.body);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().message, c.want) << c.body;
  }
}

TEST(CatalogJson, DeepNestingIsRefusedBeforeParsing) {
  std::string deep = R"({"data":[{"id":"a","video_specs":)" + std::string(200000, '[') + std::string(200000, ']') + "}]}";
  auto got = parseCatalog(deep);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("嵌套"), std::string::npos);
  // Brackets inside strings do not count.
  EXPECT_EQ(parsed(R"({"data":[{"id":")" + std::string(20000, '[') + R"("}]})").size(), 1u);
}

TEST(CatalogJson, PageRecordsRoundTripAndFollowTheSameTypeRules) {
  auto items = parsed(std::string(R"({"data":[)") + kFullEntry + "]}");
  ASSERT_EQ(items.size(), 1u);
  const std::string written = catalogItemToJson(items[0]).dump();
  auto back = catalogItemFromJson(nlohmann::ordered_json::parse(written));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(catalogItemToJson(*back).dump(), written);
  // A plain (sorted) tree loses only the member order inside video_specs.
  auto sorted = catalogItemFromJson(nlohmann::json::parse(written));
  ASSERT_TRUE(sorted) << sorted.error().message;
  EXPECT_EQ(nlohmann::json::parse(catalogItemToJson(*sorted).dump()), nlohmann::json::parse(written));

  auto mixedCase = catalogItemFromJson(nlohmann::ordered_json::parse(R"({"Id":" x ","TYPE":" image "})"));
  ASSERT_TRUE(mixedCase);
  EXPECT_EQ(mixedCase->ID, " x ");
  EXPECT_EQ(mixedCase->Type, " image ");  // the page's record is taken as sent

  for (const char* bad : {R"({"id":"a","credits":1})", R"({"id":"a","max_out_available":"5"})", R"("a")", "null"})
    EXPECT_FALSE(catalogItemFromJson(nlohmann::json::parse(bad))) << bad;
}

TEST(CatalogJson, CatalogReplyListsItemsAndIdsInOrder) {
  auto items = parsed(R"({"data":[{"id":"b","supports_images":false},{"id":"a"},{"id":"b"}]})");
  EXPECT_EQ(catalogReplyJson(items).dump(),
            R"({"catalog":[{"id":"b","supports_images":false},{"id":"a"},{"id":"b"}],"models":["b","a","b"]})");
}

}  // namespace
}  // namespace velto
