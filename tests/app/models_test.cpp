#include <gtest/gtest.h>

#include "app/operations.hpp"
#include "support/relay_stub.hpp"

namespace velto {
namespace {

using testing::RelayStub;

constexpr const char* kKey = "sk-secret-key-123";

TEST(ListModels, GivesTheCatalogueOrTheKindOfFailure) {
  RelayStub relay;
  relay.respond(200, R"({"data":[{"id":"b","supports_images":null},{"id":"a","supports_images":false},{"id":"b"}]})");
  auto ok = listModels(relay.base() + "///", kKey);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(relay.lastPath(), "/v1/models");
  ASSERT_EQ(ok->Catalog.size(), 3u);
  EXPECT_EQ(ok->Catalog[0].ID, "b");
  EXPECT_EQ(ok->Catalog[0].SupportsImages, std::nullopt);
  EXPECT_EQ(ok->Catalog[1].SupportsImages, std::optional<bool>(false));
  EXPECT_EQ(ok->Catalog[2].ID, "b");

  relay.respond(401, "bad key\nmore");
  auto refused = listModels(relay.base(), kKey);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::RelayFailure);
  EXPECT_EQ(refused.error().message, "中转站返回 401：bad key");

  auto blank = listModels(" " + relay.base(), kKey);  // blanks are not removed here
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, ErrorKind::RelayFailure);
  EXPECT_TRUE(blank.error().message.starts_with("连不上中转站：")) << blank.error().message;

  for (auto [base, key] : {std::pair<std::string, std::string>{"///", kKey}, {"", kKey}, {relay.base(), ""}}) {
    auto missing = listModels(base, key);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::BadRequest);
    EXPECT_EQ(missing.error().message, "缺 base 或 key");
  }
}

}  // namespace
}  // namespace velto
