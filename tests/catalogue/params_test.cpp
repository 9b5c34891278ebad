#include <gtest/gtest.h>

#include "catalogue/params.hpp"

namespace velto {
namespace {

TEST(ParamsByModel, SharesOneParamsPerModelWhileItIsHeld) {
  const std::string base = "https://relay.example", key = "sk-test";
  const std::vector<std::string> models = {"a", "b"};
  std::vector<catalogItem> catalog(2);
  catalog[0].ID = "a";
  catalog[1].ID = "b";
  const std::map<std::string, std::string> rates = {{"a", "1x"}};
  ParamsByModel byModel(base, key, models, catalog, rates);

  auto first = byModel.get("a");
  auto again = byModel.get("a");
  auto other = byModel.get("b");
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), other.get());
  EXPECT_EQ(first->Model, "a");
  EXPECT_EQ(other->Model, "b");
  EXPECT_EQ(other->Models, models);
  EXPECT_EQ(other->itemOf("a"), &other->Catalog[0]);
  EXPECT_EQ(other->rateHint("a"), first->rateHint("a"));

  // Once nobody holds it, it is gone; the next write with that model gets a new one.
  const std::weak_ptr<const Params> seen = first;
  first.reset();
  again.reset();
  EXPECT_TRUE(seen.expired());
  EXPECT_EQ(byModel.get("a")->Model, "a");
}

}  // namespace
}  // namespace velto
