#include "clients/workbuddy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/buddy_fixtures.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::buddyParams;
using testing::builtFile;
using testing::clientByID;
using testing::inAppSupport;
using testing::ScopedEnv;
using testing::TempHome;

const char* kModels = ".workbuddy/models.json";

Json relayRecord(const std::string& id) {
  return {{"apiKey", "sk-test"},
          {"contextLength", 200000},
          {"credits", "0.8 积分/千token"},
          {"disabled", false},
          {"id", id},
          {"maxInputTokens", 200000},
          {"maxOutputTokens", 32000},
          {"name", "Velto"},
          {"reasoning", {{"defaultEffort", "high"}, {"supportedEfforts", {"low", "medium", "high"}}}},
          {"supportsImages", true},
          {"supportsReasoning", true},
          {"supportsToolCall", true},
          {"url", "https://relay.example/v1/chat/completions"},
          {"useCustomProtocol", false},
          {"vendor", "velto"}};
}

TEST(WorkBuddy, MissingFileBecomesAListOfRelayRecords) {
  TempHome t;
  const Params p = buddyParams("full2", {"full1", "full2"});
  auto files = buildWorkBuddy(t.home(), p);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(builtFile(files, t.path(kModels)), Json::array({relayRecord("full2"), relayRecord("full1")}));
  EXPECT_TRUE(files->at(t.path(kModels)).starts_with("[\n  {\n    \"apiKey\": \"sk-test\",\n"));

  auto applied = applyClient(clientByID("workbuddy"), p);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(t.read(kModels), files->at(t.path(kModels)));
}

const char* kUserFile = R"({
  "theme": "dark",
  "availableModels": ["custom-local:full1", "x"],
  "models": [
    {"id": "gpt-mine", "name": "Mine", "vendor": "openai", "url": "https://mine.example/v1", "apiKey": "sk-mine",
     "temperature": 0.7, "maxInputTokens": 1.0},
    {"id": "m9", "vendor": "velto", "name": "Velto"},
    5,
    {"id": "custom-local:full1", "vendor": "velto", "temperature": 0.2, "supportsVideos": true,
     "maxAllowedSize": 10, "credits": "old"},
    {"id": "no-vendor", "name": "Local", "vendor": 3}
  ]
})";

TEST(WorkBuddy, UserFileKeepsItsRecordsAndTheRelaysOwnChanges) {
  TempHome t;
  t.write(kModels, kUserFile);
  const Params p = buddyParams("full1", {"full1", "full2", "pic"});
  auto first = buildWorkBuddy(t.home(), p);
  Json root = builtFile(first, t.path(kModels));
  EXPECT_EQ(root["theme"], "dark");
  EXPECT_EQ(root["availableModels"], Json::array({"custom-local:full1", "x", "full2", "pic"}));
  const Json& models = root["models"];
  ASSERT_EQ(models.size(), 5u) << models.dump(2);
  EXPECT_EQ(models[0], Json::parse(R"({"id": "gpt-mine", "name": "Mine", "vendor": "openai",
      "url": "https://mine.example/v1", "apiKey": "sk-mine", "temperature": 0.7, "maxInputTokens": 1})"));
  EXPECT_EQ(models[1], Json::parse(R"({"id": "no-vendor", "name": "Local", "vendor": 3})"));
  Json reused = relayRecord("full1");
  reused["temperature"] = 0.2;  // the user's own member survives; the stale facts do not
  EXPECT_EQ(models[2], reused);
  EXPECT_EQ(models[3], relayRecord("full2"));
  EXPECT_EQ(models[4]["id"], "pic");
  EXPECT_EQ(models[4]["maxInputTokens"], 1000000);
  EXPECT_EQ(first->at(t.path(kModels)).find("m9"), std::string::npos);

  // the same write again gives the same file
  t.write(kModels, first->at(t.path(kModels)));
  auto second = buildWorkBuddy(t.home(), p);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at(t.path(kModels)), first->at(t.path(kModels)));
}

TEST(WorkBuddy, ListRootStaysAListInItsOrder) {
  TempHome t;
  t.write(kModels, R"([{"id": "a", "vendor": "x"}, {"id": "full1", "vendor": "velto", "extra": [1]},
                       {"id": "b"}, "junk"])");
  Json root = builtFile(buildWorkBuddy(t.home(), buddyParams("full1", {"full1"})), t.path(kModels));
  ASSERT_TRUE(root.is_array());
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0]["id"], "a");
  EXPECT_EQ(root[1]["id"], "b");
  EXPECT_EQ(root[2]["extra"], Json::array({1}));
  EXPECT_EQ(root[2]["vendor"], "velto");
}

TEST(WorkBuddy, AvailableModelsGrowsOnlyWhenAlreadyInUse) {
  struct Case {
    std::string file;
    Json expected;  // null: no "availableModels" at all
  } cases[] = {
      {R"({"availableModels": [], "models": []})", Json::array()},
      {R"({"availableModels": ["full2", 7, "custom-local:x"]})", Json::array({"full2", 7, "custom-local:x", "full1"})},
      {R"({"availableModels": "all"})", "all"},
      {R"({"models": "not a list"})", nullptr},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kModels, c.file);
    Json root = builtFile(buildWorkBuddy(t.home(), buddyParams("full1", {"full1", "full2"})), t.path(kModels));
    EXPECT_EQ(root.contains("availableModels") ? root["availableModels"] : Json(nullptr), c.expected) << c.file;
    EXPECT_EQ(root["models"].size(), 2u) << c.file;
  }
}

TEST(WorkBuddy, CapabilitiesFollowTheCatalogue) {
  Params p = buddyParams("full1", {"full1"});
  catalogItem only = testing::fullItem("only");
  only.OnlyReasoning = true;
  only.MaxAllowedSize = 64000;
  only.SupportsVideo = false;
  catalogItem image = testing::mediaItem("img", "image");
  image.SupportsImages = false;
  image.Credits = " 4 积分/张 ";
  catalogItem silent = testing::chatItem("silent");
  p.Catalog.insert(p.Catalog.end(), {only, image, silent});
  p.Rates = {{"ghost", " 1.5 积分 "}};
  const Json stale = {{"supportsReasoning", true}, {"onlyReasoning", true}, {"reasoning", {{"x", 1}}},
                      {"credits", "old"}, {"maxAllowedSize", 1}, {"maxOutputTokens", 2},
                      {"supportsImages", true}, {"contextLength", 3}, {"temperature", 0.5}};
  struct Case {
    std::string model;
    Json expected;  // the members beyond the fixed ones
  } cases[] = {
      {"only",
       {{"supportsReasoning", true}, {"onlyReasoning", true}, {"credits", "0.8 积分/千token"},
        {"reasoning", {{"defaultEffort", "high"}, {"supportedEfforts", {"low", "medium", "high"}},
                       {"canDisableThinking", false}}},
        {"supportsImages", true}, {"supportsVideos", false}, {"maxInputTokens", 64000},
        {"maxAllowedSize", 64000}, {"maxOutputTokens", 32000}, {"contextLength", 200000}, {"temperature", 0.5}}},
      {"img",
       {{"credits", "4 积分/张"}, {"supportsImages", false}, {"maxInputTokens", 1000000},
        {"contextLength", 1000000}, {"temperature", 0.5}}},
      {"silent", {{"temperature", 0.5}}},
      // no catalogue item: the record's own capability members stay, the price comes from the page
      {"ghost",
       {{"supportsReasoning", true}, {"onlyReasoning", true}, {"reasoning", {{"x", 1}}}, {"credits", "1.5 积分"},
        {"maxAllowedSize", 1}, {"maxOutputTokens", 2}, {"supportsImages", true}, {"contextLength", 3},
        {"temperature", 0.5}}},
  };
  for (const auto& c : cases) {
    Json record = stale;
    fillWorkBuddyModel(record, c.model, p);
    Json expected = c.expected;
    expected.update(Json{{"id", c.model}, {"name", "Velto"}, {"vendor", "velto"}, {"apiKey", "sk-test"},
                         {"url", "https://relay.example/v1/chat/completions"}, {"supportsToolCall", true},
                         {"disabled", false}, {"useCustomProtocol", false}});
    EXPECT_EQ(record, expected) << c.model << "\n" << record.dump(2);
  }
}

TEST(WorkBuddy, RefusalsWriteNothing) {
  const std::string bad = "WorkBuddy models.json 不是合法 JSON：";
  struct Case {
    std::string file;
    std::string message;  // exact, or the prefix when it ends in the reader's reason
    bool exact;
  } cases[] = {
      {"// mine\n[]", bad, false},
      {R"({"models": [}")", bad, false},
      {R"([{"id": "a",}])", bad, false},
      {"null", bad + "顶层是null，应为列表或对象", true},
      {"42", bad + "顶层是数字，应为列表或对象", true},
      {"\"models\"", bad + "顶层是字符串，应为列表或对象", true},
      {"true", bad + "顶层是布尔值，应为列表或对象", true},
      {R"([{"id": "custom-local:full1", "name": "mine"}])",
       "WorkBuddy 里已有同名自定义模型 custom-local:full1，请先在 WorkBuddy 里改名", true},
      {R"({"models": [{"id": "x", "vendor": "velto"}, {"id": "full2", "vendor": "Velto"}]})",
       "WorkBuddy 里已有同名自定义模型 full2，请先在 WorkBuddy 里改名", true},
  };
  for (const auto& c : cases) {
    TempHome t;
    const std::string path = t.write(kModels, c.file);
    const Params p = buddyParams("full1", {"full1", "full2"});
    auto files = buildWorkBuddy(t.home(), p);
    ASSERT_FALSE(files) << c.file;
    const std::string& message = files.error().message;
    if (c.exact) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << message;
    }
    testing::expectRefusedApply("workbuddy", p, path, message);
  }
}

TEST(WorkBuddy, HomeLocation) {
  TempHome t;
  ScopedEnv wb("WORKBUDDY_CONFIG_DIR", std::nullopt), cb("CODEBUDDY_CONFIG_DIR", std::nullopt),
      folder("WORKBUDDY_DATA_FOLDER_NAME", std::nullopt);
  EXPECT_EQ(workbuddyHome(t.home()), t.path(".workbuddy"));
  std::filesystem::create_directories(t.path(".workbuddy-ai"));
  EXPECT_EQ(workbuddyHome(t.home()), t.path(".workbuddy-ai"));
  std::filesystem::create_directories(t.path(".workbuddy"));
  EXPECT_EQ(workbuddyHome(t.home()), t.path(".workbuddy"));

  struct Case {
    std::optional<std::string> wbDir, cbDir, folderName;
    std::string expected;
  } cases[] = {
      {t.path("wb"), t.path("cb"), "data", t.path("wb")},
      {std::nullopt, " " + t.path("cb") + " ", "data", t.path("cb")},
      {std::nullopt, std::nullopt, ".workbuddy-data", t.path(".workbuddy-data")},
  };
  for (const auto& c : cases) {
    ScopedEnv a("WORKBUDDY_CONFIG_DIR", c.wbDir), b("CODEBUDDY_CONFIG_DIR", c.cbDir),
        d("WORKBUDDY_DATA_FOLDER_NAME", c.folderName);
    // ignored while the tool's own home override is set
    EXPECT_EQ(workbuddyHome(t.home()), t.path(".workbuddy"));
    ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
    EXPECT_EQ(workbuddyHome(t.home()), c.expected);
    EXPECT_EQ(clientByID("workbuddy").Paths(t.home()), std::vector<std::string>{c.expected + "/models.json"});
    auto files = buildWorkBuddy(t.home(), buddyParams("full1", {"full1"}));
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->contains(c.expected + "/models.json"));
  }
}

TEST(WorkBuddy, DetectAndManaged) {
  TempHome t;
  const Client client = clientByID("workbuddy");
  EXPECT_EQ(client.Name, "WorkBuddy / WorkBuddy AI");
  EXPECT_EQ(client.Kind, "桌面端");
  EXPECT_TRUE(client.Detect(t.home()).empty());
  EXPECT_FALSE(client.Managed(t.home()));
  std::filesystem::create_directories(t.path(inAppSupport("WorkBuddy")));
  std::filesystem::create_directories(t.path(".workbuddy"));
  EXPECT_EQ(client.Detect(t.home()),
            (std::vector<std::string>{t.path(".workbuddy"), t.path(inAppSupport("WorkBuddy"))}));

  struct Case {
    std::string file;
    bool managed;
  } cases[] = {
      {R"([{"id": "a", "vendor": "velto"}])", true},
      {R"({"models": [1, {"vendor": "velto"}]})", true},
      {R"({"models": [{"vendor": "Velto"}]})", false},
      {R"(// note
          [{"vendor": "velto"}])", false},
      {R"({"vendor": "velto"})", false},
  };
  for (const auto& c : cases) {
    t.write(kModels, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }

  t.write(kModels, R"({"models": [{"id": "mine", "vendor": "openai"}]})");
  EXPECT_FALSE(client.Managed(t.home()));
  ASSERT_TRUE(applyClient(client, buddyParams("full1", {"full1"})));
  EXPECT_TRUE(client.Managed(t.home()));
}

}  // namespace
}  // namespace velto
