#include "clients/zcode.hpp"

#include <gtest/gtest.h>

#include "clients/client_fixtures.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::applyError;
using testing::builtFile;
using testing::builtText;
using testing::parseWritten;
using testing::richParams;
using testing::ScopedEnv;
using testing::TempHome;

const std::string kFile = ".zcode/v2/provider_config.json";

const Json kRelayRule = Json::parse(R"({
  "providerId": "velto", "providerName": "Velto", "enabled": true,
  "config": {"group": "standard-personal", "access": {"type": "api-key", "apiKey": "sk-test"},
             "api": {"type": "openai-chat-completions", "baseUrl": "https://relay.example/v1"},
             "personalModelIds": ["m1", "m2", "pic"], "modelOrder": ["m1", "m2", "pic"]}})");

const Json kM1Rule = Json::parse(R"({"providerId": "velto", "modelId": "m1", "config": {
  "properties": {"inputFormat": {"supportsText": true, "supportsImage": true}, "contextWindow": 200000},
  "optionSpecs": {"reasoningLevel": {"values": ["low", "medium", "high"]}, "maxOutputTokens": {"max": 32000}}}})");
const Json kM2Rule = Json::parse(R"({"providerId": "velto", "modelId": "m2", "config": {
  "properties": {"inputFormat": {"supportsText": true, "supportsImage": false}, "contextWindow": 128000},
  "optionSpecs": {"reasoningLevel": {"values": ["none"]}, "maxOutputTokens": {"max": 8192}}}})");
const Json kPicRule = Json::parse(R"({"providerId": "velto", "modelId": "pic", "config": {
  "properties": {"inputFormat": {"supportsText": true}, "contextWindow": 1000000},
  "optionSpecs": {"reasoningLevel": {"values": ["none"]}}}})");

Json written(const TempHome& t, const Params& p = richParams()) {
  return builtFile(buildZCode(t.home(), p), t.path(kFile));
}

TEST(ZCode, EmptyHomeGetsTheTypicalFile) {
  TempHome t;
  auto files = buildZCode(t.home(), richParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  Json want = {{"schemaVersion", 1},
               {"config",
                {{"providerConfigRules", {{"providerRules", {kRelayRule}}}},
                 {"defaultModelSelection", {{"providerId", "velto"}, {"modelId", "m1"}}},
                 {"modelConfigRules", {{"providerModelRules", {kM1Rule, kM2Rule, kPicRule}}}}}}};
  const std::string text = builtText(files, t.path(kFile));
  EXPECT_EQ(parseWritten(text), want);
  EXPECT_EQ(text, renderJSON(want));
  EXPECT_NE(text.find("\"schemaVersion\": 1\n"), std::string::npos);
}

TEST(ZCode, ReasoningLevels) {
  struct Case {
    std::vector<std::string> efforts;
    std::optional<bool> only, reasoning;
    std::string type;
    std::vector<std::string> want;
  } cases[] = {
      {{"none", "low", "high"}, true, std::nullopt, "chat", {"low", "high"}},
      {{"none", "low", "disabled"}, false, std::nullopt, "chat", {"none", "low", "disabled"}},
      {{"none", "disabled"}, true, false, "chat", {"high"}},
      {{}, std::nullopt, true, "chat", {"high"}},
      {{}, false, false, "chat", {"none"}},
      {{}, std::nullopt, std::nullopt, "image", {"none"}},
      {{}, std::nullopt, std::nullopt, "chat", {}},
      {{"None"}, true, std::nullopt, "chat", {"None"}},
  };
  for (const auto& c : cases) {
    catalogItem item = testing::chatItem("x");
    item.Type = c.type;
    item.SupportsReasoning = c.reasoning;
    item.OnlyReasoning = c.only;
    item.ReasoningEfforts = c.efforts;
    EXPECT_EQ(zcodeReasoningLevels(item), c.want) << ::testing::PrintToString(c.efforts);
  }
}

TEST(ZCode, ProviderRulesKeepTheirPlaces) {
  const Json rule = {{"providerId", "velto"}, {"new", true}};
  struct Case {
    const char* old;
    const char* want;
  } cases[] = {
      {"null", R"([{"providerId": "velto", "new": true}])"},
      {R"({"a": 1})", R"([{"providerId": "velto", "new": true}])"},
      {R"([{"providerId": "a"}, {"providerId": "velto", "old": 1}, {"providerId": "b"}])",
       R"([{"providerId": "a"}, {"providerId": "velto", "new": true}, {"providerId": "b"}])"},
      {R"([{"providerId": "velto"}, {"providerId": "a"}, {"providerId": "velto"}])",
       R"([{"providerId": "a"}, {"providerId": "velto", "new": true}])"},
      {R"([{"providerId": "a"}, "text", 3, {"providerId": "Velto"}])",
       R"([{"providerId": "a"}, "text", 3, {"providerId": "Velto"}, {"providerId": "velto", "new": true}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(zcodeProviderRules(Json::parse(c.old), rule), Json::parse(c.want)) << c.old;
}

TEST(ZCode, ProviderOrder) {
  struct Case {
    const char* config;
    Json want;  // null: no providerOrder afterwards
  } cases[] = {
      {"{}", nullptr},
      {R"({"providerOrder": ["a", "b"]})", {"a", "b", "velto"}},
      {R"({"providerOrder": ["velto", "a"]})", {"velto", "a"}},
      {R"({"providerOrder": "a"})", "a"},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kFile, std::string(R"({"config": )") + c.config + "}");
    Json config = written(t)["config"];
    EXPECT_EQ(config.value("providerOrder", Json()), c.want) << c.config;
  }
}

const std::string kUserFile = R"({
  // written by ZCode
  "schemaVersion": 1.0,
  "uiState": {"sidebar": "open"},
  "config": {
    "providerOrder": ["zhipu", "velto"],
    "defaultModelSelection": {"providerId": "zhipu", "modelId": "glm-4.6", "reasoningLevel": "high"},
    "providerConfigRules": {
      "version": 3,
      "providerRules": [
        {"providerId": "zhipu", "enabled": true, "config": {"access": {"apiKey": "zk"}}},
        {"providerId": "velto", "providerName": "Old", "config": {"extra": 1}},
        {"providerId": "deepseek", "enabled": false}
      ]
    },
    "modelConfigRules": {
      "providerModelRules": [
        {"providerId": "zhipu", "modelId": "glm-4.6", "config": {"properties": {"contextWindow": 200000}}},
        {"providerId": "velto", "modelId": "gone", "config": {"displayName": "Gone"}},
        {"providerId": "velto", "modelId": "m1", "displayName": "My M1", "config": {
          "properties": {"inputFormat": {"supportsText": false, "supportsVideo": true}, "contextWindow": 1},
          "optionSpecs": {"maxOutputTokens": {"max": 1, "default": 4000}, "temperature": {"default": 0.2}}}}
      ]
    }
  }
})";

TEST(ZCode, RewriteKeepsTheUsersContent) {
  TempHome t;
  t.write(kFile, kUserFile);
  ASSERT_EQ(applyError("zcode", richParams()), "");
  const std::string text = t.read(kFile);
  EXPECT_EQ(text.find("written by ZCode"), std::string::npos);
  Json root = parseWritten(text);

  Json want = *parseJSONObject(kUserFile, "old");
  want["schemaVersion"] = 1;
  Json& config = want["config"];
  config["providerConfigRules"]["providerRules"][1] = kRelayRule;
  config["defaultModelSelection"] = {{"providerId", "velto"}, {"modelId", "m1"}};
  Json& m1 = config["modelConfigRules"]["providerModelRules"][2];
  m1["config"]["properties"] = {{"inputFormat", {{"supportsText", true}, {"supportsVideo", true}, {"supportsImage", true}}},
                                {"contextWindow", 200000}};
  m1["config"]["optionSpecs"]["maxOutputTokens"]["max"] = 32000;
  m1["config"]["optionSpecs"]["reasoningLevel"] = {{"values", {"low", "medium", "high"}}};
  config["modelConfigRules"]["providerModelRules"].push_back(kM2Rule);
  config["modelConfigRules"]["providerModelRules"].push_back(kPicRule);
  EXPECT_EQ(root, want);

  ASSERT_EQ(applyError("zcode", richParams()), "");
  EXPECT_EQ(t.read(kFile), text);
}

TEST(ZCode, UnstatedFactsLeaveTheRuleAlone) {
  TempHome t;
  t.write(kFile, R"({"config": {"modelConfigRules": {"providerModelRules": [
    {"providerId": "velto", "modelId": "m2", "config": {"properties":
      {"inputFormat": {"supportsImage": true, "supportsVideo": true}, "contextWindow": 64000},
      "optionSpecs": {"reasoningLevel": {"values": ["x"], "default": "x"}}}}]}}})");
  Params p = richParams("m2", {"m2", "absent"});
  p.Catalog[1] = testing::chatItem("m2");
  Json rules = written(t, p)["config"]["modelConfigRules"]["providerModelRules"];
  ASSERT_EQ(rules.size(), 1u);  // no rule for a model without a catalogue item
  EXPECT_EQ(rules[0]["config"], Json::parse(R"({"properties":
      {"inputFormat": {"supportsImage": true, "supportsText": true, "supportsVideo": true}, "contextWindow": 64000},
      "optionSpecs": {"reasoningLevel": {"values": ["x"], "default": "x"}}})"));

  TempHome fresh;
  Json created = written(fresh, p)["config"]["modelConfigRules"]["providerModelRules"][0]["config"];
  EXPECT_EQ(created, Json::parse(R"({"properties": {"inputFormat": {"supportsText": true}}, "optionSpecs": {}})"));
}

TEST(ZCode, SchemaVersion) {
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {{"1", true}, {"1.0", true}, {"\"1\"", true}, {"null", true}, {"[2]", true},
               {"2", false}, {"1.5", false}, {"0", false}, {"-1", false}};
  for (const auto& c : cases) {
    TempHome t;
    const std::string old = std::string(R"({"schemaVersion": )") + c.version + "}";
    t.write(kFile, old);
    auto files = buildZCode(t.home(), richParams());
    if (c.accepted) {
      ASSERT_TRUE(files) << c.version;
      EXPECT_EQ(builtFile(files, t.path(kFile))["schemaVersion"], 1) << c.version;
      continue;
    }
    ASSERT_FALSE(files) << c.version;
    EXPECT_EQ(files.error().message, "ZCode provider_config.json 的 schemaVersion 不受支持");
    EXPECT_EQ(applyError("zcode", richParams()), files.error().message);
    EXPECT_EQ(t.read(kFile), old);
    EXPECT_FALSE(latestBackup("zcode"));
  }
}

TEST(ZCode, BrokenFileIsRefused) {
  for (const char* bad : {"{\"config\": {}", "[{}]", "1"}) {
    TempHome t;
    t.write(kFile, bad);
    auto files = buildZCode(t.home(), richParams());
    ASSERT_FALSE(files) << bad;
    EXPECT_TRUE(files.error().message.starts_with("ZCode provider_config.json 不是合法 JSON：")) << files.error().message;
    EXPECT_EQ(applyError("zcode", richParams()), files.error().message);
    EXPECT_EQ(t.read(kFile), bad);
  }
}

TEST(ZCode, LocationDetectAndManaged) {
  TempHome t;
  ScopedEnv noPath("PATH", "/nonexistent");
  const Client client = zcodeClient();
  EXPECT_EQ(client.Paths(t.home()), std::vector<std::string>{t.path(kFile)});
  EXPECT_EQ(client.Detect(t.home()), bundleEvidence("zcode"));
  EXPECT_FALSE(client.Managed(t.home()));
  ASSERT_EQ(applyError("zcode", richParams()), "");
  EXPECT_TRUE(client.Managed(t.home()));
  EXPECT_EQ(client.Detect(t.home()).front(), t.path(".zcode"));
  struct Case {
    const char* file;
    bool managed;
  } cases[] = {
      {R"({"config": {"providerConfigRules": {"providerRules": [1, {"providerId": "velto"}]}}})", true},
      {"// c\n{\"config\": {\"providerConfigRules\": {\"providerRules\": [{\"providerId\": \"velto\"}]}}}", true},
      {R"({"config": {"providerConfigRules": {"providerRules": [{"providerId": "zhipu"}]}}})", false},
      {R"({"config": {"providerConfigRules": {"providerRules": {"providerId": "velto"}}}})", false},
      {R"({"config": {"defaultModelSelection": {"providerId": "velto"}}})", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    t.write(kFile, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }
}

}  // namespace
}  // namespace velto
