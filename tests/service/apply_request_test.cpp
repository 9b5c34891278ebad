#include <gtest/gtest.h>

#include "service/apply_request.hpp"

namespace velto {
namespace {

TEST(DecodeApplyText, ThePagesCatalogueIsCheckedEntryByEntryAndNotKept) {
  const std::string body = R"({"BASE":"https://r","key":"k","models":["a","b"],"rates":{"a":"1x"},)"
                           R"("Catalog":[{"id":"a","supports_images":true},null,{"id":"b"}],)"
                           R"("items":[{"id":"codex","model":"a"}],"extra":{"catalog":[1]}})";
  auto got = decodeApplyText(body);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Base, "https://r");
  EXPECT_EQ(got->Models, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(got->Rates.at("a"), "1x");
  ASSERT_EQ(got->Items.size(), 1u);
  EXPECT_EQ(got->Items[0].Model, "a");
  EXPECT_TRUE(got->Catalog.empty());

  // What the tree decoder refuses is refused here too.
  for (const char* bad : {R"({"catalog":[{"id":5}]})", R"({"catalog":["a"]})", R"({"catalog":[[1]]})",
                          R"({"catalog":{"id":"a"}})", R"({"items":{}})", "not json", R"({"catalog":[{"id":"a"})"}) {
    EXPECT_FALSE(decodeApplyText(bad)) << bad;
    auto tree = Json::parse(bad, nullptr, false);
    if (!tree.is_discarded()) {
      EXPECT_FALSE(decodeApply(tree)) << bad;
    }
  }
  EXPECT_TRUE(decodeApplyText("null"));
}

}  // namespace
}  // namespace velto
