#include "clients/codebuddy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/buddy_fixtures.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::buddyParams;
using testing::builtFile;
using testing::clientByID;
using testing::ScopedEnv;
using testing::TempHome;

const char* kModels = ".codebuddy/models.json";

const Json kFull1 = {{"apiKey", "sk-test"},
                     {"id", "full1"},
                     {"maxInputTokens", 200000},
                     {"maxOutputTokens", 32000},
                     {"name", "full1"},
                     {"supportsImages", true},
                     {"supportsReasoning", true},
                     {"supportsToolCall", true},
                     {"url", "https://relay.example/v1/chat/completions"},
                     {"vendor", "Velto"}};

const Json kPic = {{"apiKey", "sk-test"},
                   {"id", "pic"},
                   {"maxInputTokens", 1000000},
                   {"name", "pic（生成类 · 走 chat 出片）"},
                   {"supportsImages", false},
                   {"supportsToolCall", false},
                   {"url", "https://relay.example/v1/chat/completions"},
                   {"vendor", "Velto"}};

TEST(CodeBuddy, MissingFileBecomesAnObjectWithTheRelaysRecords) {
  TempHome t;
  const Params p = buddyParams("full1", {"pic", "full1"});
  auto files = buildCodeBuddy(t.home(), p);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(builtFile(files, t.path(kModels)), Json({{"models", {kFull1, kPic}}}));

  auto applied = applyClient(clientByID("codebuddy"), p);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(t.read(kModels), files->at(t.path(kModels)));
}

TEST(CodeBuddy, ExistingFileKeepsItsFormAndForeignRecords) {
  const Json foreign = {{"id", "mine"}, {"vendor", "openai"}, {"url", "https://mine.example/v1"}, {"temp", 0.5}};
  const Json unmarked = {{"id", "full1"}, {"name", "no vendor"}};
  struct Case {
    std::string file;
    Json expected;
  } cases[] = {
      {"[" + foreign.dump() + "," + unmarked.dump() + "]", Json::array({foreign, unmarked, kFull1})},
      {R"({"version": 2, "models": [)" + foreign.dump() + R"(, {"id": "old", "vendor": "Velto"}, 3]})",
       {{"version", 2}, {"models", {foreign, kFull1}}}},
      {R"({"theme": "dark"})", {{"theme", "dark"}, {"models", Json::array({kFull1})}}},
      {R"({"models": {"a": 1}})", {{"models", Json::array({kFull1})}}},
      {R"("just text")", {{"models", Json::array({kFull1})}}},
      {"  \n", {{"models", Json::array({kFull1})}}},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kModels, c.file);
    const Params p = buddyParams("full1", {"full1"});
    auto first = buildCodeBuddy(t.home(), p);
    EXPECT_EQ(builtFile(first, t.path(kModels)), c.expected) << c.file;
    // the same write again gives the same file
    t.write(kModels, first->at(t.path(kModels)));
    auto second = buildCodeBuddy(t.home(), p);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at(t.path(kModels)), first->at(t.path(kModels))) << c.file;
  }
}

TEST(CodeBuddy, RecordFactsComeFromTheCatalogue) {
  Params p = buddyParams("full1", {"full1"});
  catalogItem stated = testing::chatItem("stated", 128000);
  stated.MaxAllowedSize = 64000;
  stated.SupportsImages = false;
  stated.SupportsToolCall = false;
  stated.SupportsReasoning = false;
  catalogItem zeroSize = testing::chatItem("zero", 128000);
  zeroSize.MaxAllowedSize = 0;
  zeroSize.MaxOutAvailable = 0;
  zeroSize.MaxOutputTokens = 8192;
  p.Catalog.insert(p.Catalog.end(), {stated, zeroSize, testing::mediaItem("clip", "video")});
  const Json common = {{"apiKey", "sk-test"}, {"url", "https://relay.example/v1/chat/completions"}, {"vendor", "Velto"}};
  struct Case {
    std::string model;
    Json expected;
  } cases[] = {
      {"stated", {{"id", "stated"}, {"name", "stated"}, {"maxInputTokens", 64000}, {"supportsImages", false},
                  {"supportsToolCall", false}}},
      {"zero", {{"id", "zero"}, {"name", "zero"}, {"maxInputTokens", 128000}, {"maxOutputTokens", 8192}}},
      {"plain", {{"id", "plain"}, {"name", "plain"}}},
      {"absent", {{"id", "absent"}, {"name", "absent"}}},
      {"clip", {{"id", "clip"}, {"name", "clip（生成类 · 走 chat 出片）"}, {"maxInputTokens", 1000000},
                {"supportsImages", false}, {"supportsToolCall", false}}},
  };
  for (const auto& c : cases) {
    Json expected = c.expected;
    expected.update(common);
    EXPECT_EQ(codebuddyRecord(c.model, p), expected) << c.model;
  }
}

TEST(CodeBuddy, RefusesWhatIsNotPlainJSON) {
  for (const std::string file : {"// mine\n{\"models\": []}", "{\"models\": [1,]}", "[{]"}) {
    TempHome t;
    const std::string path = t.write(kModels, file);
    const Params p = buddyParams("full1", {"full1"});
    auto files = buildCodeBuddy(t.home(), p);
    ASSERT_FALSE(files) << file;
    const std::string prefix = "CodeBuddy models.json 不是合法 JSON：";
    EXPECT_TRUE(files.error().message.starts_with(prefix) && files.error().message.size() > prefix.size())
        << files.error().message;
    testing::expectRefusedApply("codebuddy", p, path, files.error().message);
  }
}

TEST(CodeBuddy, DetectAndManaged) {
  VELTO_POSIX_ONLY("commands are found there by their PATHEXT extension (tool.cmd), not by an executable bit");
  TempHome t;
  const Client client = clientByID("codebuddy");
  EXPECT_EQ(client.Name, "CodeBuddy");
  EXPECT_EQ(client.Kind, "CLI + 桌面端");
  ScopedEnv path("PATH", t.path("bin"));
  EXPECT_TRUE(client.Detect(t.home()).empty());
  EXPECT_FALSE(client.Managed(t.home()));
  const std::string bin = t.write("bin/codebuddy", "#!/bin/sh\n");
  std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(t.path(".codebuddy"));
  EXPECT_EQ(client.Detect(t.home()), (std::vector<std::string>{t.path(".codebuddy"), bin}));

  struct Case {
    std::string file;
    bool managed;
  } cases[] = {
      {R"({"models": [{"vendor": "Velto"}]})", true},
      {"// comments are fine here\n{\"models\": [2, {\"vendor\": \"Velto\"}]}", true},
      {R"({"models": [{"vendor": "velto"}]})", false},
      {R"([{"vendor": "Velto"}])", false},  // only the object form counts
  };
  for (const auto& c : cases) {
    t.write(kModels, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }

  t.write(kModels, R"({"models": []})");
  ASSERT_TRUE(applyClient(client, buddyParams("full1", {"full1"})));
  EXPECT_TRUE(client.Managed(t.home()));
  t.write(kModels, "[]");
  ASSERT_TRUE(applyClient(client, buddyParams("full1", {"full1"})));
  EXPECT_FALSE(client.Managed(t.home()));
}

TEST(CodeBuddy, HomeHasNoOverride) {
  TempHome t;
  ScopedEnv cb("CODEBUDDY_CONFIG_DIR", t.path("elsewhere"));
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(codebuddyHome(t.home()), t.path(".codebuddy"));
  EXPECT_EQ(clientByID("codebuddy").Paths(t.home()), std::vector<std::string>{t.path(kModels)});
}

}  // namespace
}  // namespace velto
