#include <gtest/gtest.h>

#include "catalogue/params.hpp"

namespace velto {
namespace {

catalogItem item(std::string id, std::string type = "", std::string credits = "", std::string landing = "") {
  catalogItem it;
  it.ID = std::move(id);
  it.Type = std::move(type);
  it.Credits = std::move(credits);
  it.LandingRate = std::move(landing);
  return it;
}

TEST(ModelFacts, IsMediaReadsTheTrimmedLowerCasedType) {
  struct Case {
    std::string type;
    bool media;
  } cases[] = {
      {" Image ", true}, {"VIDEO", true}, {"\u3000video\t", true}, {"image-edit", false},
      {"vision", false}, {"", false},     {"chat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(item("m", c.type).IsMedia(), c.media) << "type=[" << c.type << "]";
}

TEST(ModelFacts, DefaultEffortFallsBackToTheLastListedEffort) {
  struct Case {
    std::string defaultEffort;
    std::vector<std::string> efforts;
    std::string want;
  } cases[] = {
      {"   ", {"low", "medium", "high"}, "high"},
      {" medium ", {"low", "high"}, "medium"},
      {"", {"low", " max "}, " max "},  // the list entry is taken as is
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    catalogItem it = item("m");
    it.DefaultEffort = c.defaultEffort;
    it.ReasoningEfforts = c.efforts;
    EXPECT_EQ(it.DefaultEffortOf(), c.want) << "default=[" << c.defaultEffort << "]";
  }
}

TEST(ModelFacts, OutCapPrefersAPositiveAvailableFigure) {
  struct Case {
    std::optional<int64_t> available, output;
    int64_t want;
  } cases[] = {
      {0, 8192, 8192},
      {16000, 100, 16000},
      {16000, std::nullopt, 16000},
      {std::nullopt, std::nullopt, 0},
      {-1, std::nullopt, 0},
      {std::nullopt, 0, 0},
      {-5, -3, -3},  // the output figure is taken whatever its value
  };
  for (const auto& c : cases) {
    catalogItem it = item("m");
    it.MaxOutAvailable = c.available;
    it.MaxOutputTokens = c.output;
    EXPECT_EQ(it.OutCap(), c.want);
  }
}

TEST(ModelFacts, OrderedModelsPutsTheClientModelFirstOnce) {
  struct Case {
    std::string model;
    std::vector<std::string> models, want;
  } cases[] = {
      {"b", {"a", "b", "c"}, {"b", "a", "c"}},
      {"x", {"a", "a", "x"}, {"x", "a"}},
      {"", {"a", "", "b", ""}, {"a", "", "b"}},
      {"", {}, {""}},
      {"a", {}, {"a"}},
      {"A", {"a"}, {"A", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(orderedModels(c.model, c.models), c.want) << "model=" << c.model;
}

Params sample(std::string model, std::vector<std::string> models) {
  Params p;
  p.Base = "https://relay.example";
  p.Model = std::move(model);
  p.Models = std::move(models);
  p.Catalog = {item("img", "image"), item("chat1", "chat"), item("vid", " Video "), item("chat2", "")};
  return p;
}

TEST(ModelFacts, AgentModelsLeavesMediaOut) {
  struct Case {
    std::string model;
    std::vector<std::string> models;
    std::vector<std::string> want;
    std::string primary;
  } cases[] = {
      {"img", {"img", "chat1", "chat2"}, {"chat1", "chat2"}, "chat1"},
      {"chat2", {"img", "chat1", "chat2"}, {"chat2", "chat1"}, "chat2"},
      {"img", {"vid", "img"}, {"img", "vid"}, "img"},  // all media: nothing filtered
      {"unlisted", {"vid", "chat1"}, {"unlisted", "chat1"}, "unlisted"},
  };
  for (const auto& c : cases) {
    AgentModels got = agentModels(sample(c.model, c.models));
    EXPECT_EQ(got.models, c.want) << "model=" << c.model;
    EXPECT_EQ(got.primary, c.primary) << "model=" << c.model;
  }
}

TEST(ModelFacts, ItemOfFindsTheFirstExactMatch) {
  Params p;
  p.Catalog = {item("m", "chat", "1"), item("m", "chat", "2"), item("M", "chat", "3")};
  ASSERT_NE(p.itemOf("m"), nullptr);
  EXPECT_EQ(p.itemOf("m")->Credits, "1");
  EXPECT_EQ(p.itemOf("M")->Credits, "3");
  EXPECT_EQ(p.itemOf(" m"), nullptr);
}

TEST(ModelFacts, OpenaiBaseAppendsV1Blindly) {
  Params p;
  p.Base = "https://relay.example/v1";
  EXPECT_EQ(p.openaiBase(), "https://relay.example/v1/v1");
  p.Base = "http://127.0.0.1:8080";
  EXPECT_EQ(p.openaiBase(), "http://127.0.0.1:8080/v1");
}

TEST(ModelFacts, RateHintPrefersCatalogueTextsThenPageRates) {
  Params p;
  p.Catalog = {
      item("chat", "chat", "1.5x", " 0.8 "), item("chat-credits", "chat", " 2x ", "  "),
      item("chat-bare", "chat"),             item("video", "video", "", "3"),
      item("image", " Image ", " 5 ", "9"),  item("video-bare", "video"),
  };
  p.Rates = {{"chat-bare", " 页面价 "}, {"video-bare", "7"}, {"elsewhere", " 1 积分 "}, {"chat", "ignored"}};
  struct Case {
    std::string model, want;
  } cases[] = {
      {"chat", "0.8 积分/千token"},
      {"chat-credits", "2x"},
      {"chat-bare", "页面价"},
      {"video", "≈3 积分/秒"},
      {"image", "5"},
      {"video-bare", "7"},
      {"elsewhere", "1 积分"},
      {"nowhere", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(p.rateHint(c.model), c.want) << c.model;
}

TEST(ModelFacts, ClaudeFamilyTierNeedsTheWordBetweenHyphens) {
  struct Case {
    std::string model, want;
  } cases[] = {
      {"Claude-Sonnet-4-5", "sonnet"},
      {"claude-opus-4", "opus"},
      {"claude-3-5-haiku-20241022", "haiku"},
      {"relay-opus-sonnet-mix", "opus"},
      {"my-sonnet-then-opus-x", "opus"},
      {"claude-haiku", ""},
      {"claude-opus4", ""},
      {"opus-4", ""},
      {"gpt-5", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(claudeFamilyTier(c.model), c.want) << c.model;
}

TEST(ModelFacts, KnownEffortsIsTheFixedSet) {
  for (const char* name : {"off", "minimal", "low", "medium", "high", "xhigh", "max"})
    EXPECT_TRUE(knownEfforts().contains(name)) << name;
  for (const char* name : {"", "High", "none", "auto"}) EXPECT_FALSE(knownEfforts().contains(name)) << name;
}

}  // namespace
}  // namespace velto
