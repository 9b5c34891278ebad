#include "clients/pi.hpp"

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

const char* kModels = ".pi/agent/models.json";
const char* kSettings = ".pi/agent/settings.json";

const Json kFull1Entry = {{"contextWindow", 200000}, {"id", "full1"},  {"input", {"text", "image"}},
                          {"maxTokens", 32000},      {"name", "full1"}, {"reasoning", true}};

Json relayProvider(Json models) {
  return {{"api", "openai-completions"},
          {"apiKey", "sk-test"},
          {"baseUrl", "https://relay.example/v1"},
          {"models", std::move(models)},
          {"name", "Velto 中转站"}};
}

TEST(Pi, EmptyAgentDirectoryGetsBothFiles) {
  TempHome t;
  const Params p = buddyParams("full1", {"full1", "vid"});
  auto files = buildPi(t.home(), p);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(builtFile(files, t.path(kModels)),
            Json({{"providers", {{"velto", relayProvider(Json::array({kFull1Entry}))}}}}));
  EXPECT_EQ(files->at(t.path(kSettings)), "{\n  \"defaultModel\": \"full1\",\n  \"defaultProvider\": \"velto\"\n}\n");

  auto applied = applyClient(clientByID("pi"), p);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(t.read(kModels), files->at(t.path(kModels)));
  EXPECT_EQ(t.read(kSettings), files->at(t.path(kSettings)));
}

TEST(Pi, UserFilesKeepEverythingTheWriterDoesNotOwn) {
  TempHome t;
  t.write(kModels, R"({
    // local models first
    "providers": {
      "ollama": {"baseUrl": "http://localhost:11434/v1", "api": "openai-completions", "models": [{"id": "llama3"}]},
      "velto": {"name": "old", "headers": {"X-Team": "a"}, "models": [{"id": "gone"}], "baseUrl": "https://old/v1"}
    },
    "extra": true
  })");
  t.write(kSettings, R"({"theme": "dark", /* mine */ "defaultProvider": "ollama", "defaultModel": "llama3",
                         "defaultThinkingLevel": "high"})");
  const Params p = buddyParams("full1", {"full1"});
  auto first = buildPi(t.home(), p);
  Json models = builtFile(first, t.path(kModels));
  Json provider = relayProvider(Json::array({kFull1Entry}));
  provider["headers"] = {{"X-Team", "a"}};
  Json expected = Json::parse(R"({"extra": true, "providers": {"ollama": {"baseUrl": "http://localhost:11434/v1",
      "api": "openai-completions", "models": [{"id": "llama3"}]}}})");
  expected["providers"]["velto"] = provider;
  EXPECT_EQ(models, expected);
  EXPECT_EQ(builtFile(first, t.path(kSettings)),
            Json({{"theme", "dark"}, {"defaultProvider", "velto"}, {"defaultModel", "full1"},
                  {"defaultThinkingLevel", "high"}}));

  // the same write again gives the same files
  t.write(kModels, first->at(t.path(kModels)));
  t.write(kSettings, first->at(t.path(kSettings)));
  auto second = buildPi(t.home(), p);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST(Pi, ProvidersThatAreNoObjectAreReplaced) {
  TempHome t;
  t.write(kModels, R"({"providers": [{"name": "x"}]})");
  t.write(kSettings, "null");
  auto files = buildPi(t.home(), buddyParams("full1", {"full1"}));
  Json models = builtFile(files, t.path(kModels));
  EXPECT_EQ(models["providers"].size(), 1u);
  EXPECT_TRUE(models["providers"]["velto"].is_object());
  EXPECT_EQ(builtFile(files, t.path(kSettings)).size(), 2u);
}

TEST(Pi, ModelEntriesAndDefaultModel) {
  Params p = buddyParams("full1", {"full1"});
  catalogItem denies = testing::chatItem("denies", 0);
  denies.SupportsReasoning = false;
  denies.SupportsImages = false;
  denies.MaxOutAvailable = 4096;
  p.Catalog.push_back(denies);
  EXPECT_EQ(piModelEntry("denies", p), Json({{"id", "denies"}, {"name", "denies"}, {"reasoning", false},
                                             {"maxTokens", 4096}}));
  EXPECT_EQ(piModelEntry("plain", p), Json({{"id", "plain"}, {"name", "plain"}}));
  EXPECT_EQ(piModelEntry("absent", p), Json({{"id", "absent"}, {"name", "absent"}}));

  struct Case {
    std::string model;
    std::vector<std::string> models;
    std::vector<std::string> listed;
    std::string defaultModel;
  } cases[] = {
      {"vid", {"vid", "full2", "pic"}, {"full2"}, "full2"},
      {"pic", {"pic", "vid"}, {"pic", "vid"}, "pic"},
      {"plain", {"full1", "plain"}, {"plain", "full1"}, "plain"},
  };
  for (const auto& c : cases) {
    TempHome t;
    auto files = buildPi(t.home(), buddyParams(c.model, c.models));
    const Json models = builtFile(files, t.path(kModels));
    std::vector<std::string> listed;
    for (const auto& entry : models["providers"]["velto"]["models"])
      listed.push_back(entry["id"].get<std::string>());
    EXPECT_EQ(listed, c.listed) << c.model;
    EXPECT_EQ(builtFile(files, t.path(kSettings))["defaultModel"], c.defaultModel);
  }
}

TEST(Pi, RefusesFilesThatAreNoJSONObject) {
  const std::string models = "Pi models.json 不是合法 JSON：";
  const std::string settings = "Pi settings.json 不是合法 JSON：";
  struct Case {
    std::string modelsFile, settingsFile, prefix;
  } cases[] = {
      {R"({"providers": {},})", "{}", models},
      {"[]", "{}", models},
      {"{}", "// only a comment\n", settings},
      {"{}", "\"text\"", settings},
      {"{", "{", models},
  };
  for (const auto& c : cases) {
    TempHome t;
    const std::string modelsPath = t.write(kModels, c.modelsFile);
    t.write(kSettings, c.settingsFile);
    const Params p = buddyParams("full1", {"full1"});
    auto files = buildPi(t.home(), p);
    ASSERT_FALSE(files) << c.modelsFile;
    const std::string& message = files.error().message;
    EXPECT_TRUE(message.starts_with(c.prefix) && message.size() > c.prefix.size()) << message;
    testing::expectRefusedApply("pi", p, modelsPath, message);
    EXPECT_EQ(t.read(kSettings), c.settingsFile);
  }
}

TEST(Pi, AgentDirectoryOverride) {
  TempHome t;
  const std::string elsewhere = t.path("agent-elsewhere");
  ScopedEnv dir("PI_CODING_AGENT_DIR", " " + elsewhere + " ");
  ScopedEnv path("PATH", t.path("bin"));
  std::filesystem::create_directories(elsewhere);
  // ignored while the tool's own home override is set
  EXPECT_EQ(piHome(t.home()), t.path(".pi/agent"));
  EXPECT_TRUE(clientByID("pi").Detect(t.home()).empty());
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(piHome(t.home()), elsewhere);
  EXPECT_EQ(clientByID("pi").Paths(t.home()),
            (std::vector<std::string>{elsewhere + "/models.json", elsewhere + "/settings.json"}));
  EXPECT_EQ(clientByID("pi").Detect(t.home()), std::vector<std::string>{elsewhere});
  auto files = buildPi(t.home(), buddyParams("full1", {"full1"}));
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->contains(elsewhere + "/models.json"));
  EXPECT_TRUE(files->contains(elsewhere + "/settings.json"));
}

TEST(Pi, DetectAndManaged) {
  VELTO_POSIX_ONLY("commands are found there by their PATHEXT extension (tool.cmd), not by an executable bit");
  TempHome t;
  const Client client = clientByID("pi");
  EXPECT_EQ(client.Name, "Pi");
  EXPECT_EQ(client.Kind, "CLI");
  ScopedEnv path("PATH", t.path("bin"));
  EXPECT_TRUE(client.Detect(t.home()).empty());
  EXPECT_FALSE(client.Managed(t.home()));
  const std::string bin = t.write("bin/pi", "#!/bin/sh\n");
  std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(t.path(".pi/agent"));
  EXPECT_EQ(client.Detect(t.home()), (std::vector<std::string>{t.path(".pi/agent"), bin}));

  struct Case {
    std::string file;
    bool managed;
  } cases[] = {
      {R"({"providers": {"velto": {}}})", true},
      {"// mine\n{\"providers\": {\"velto\": \"x\"}}", true},
      {R"({"providers": {"velto": null}})", false},
      {R"({"providers": {"other": {}}, "velto": {}})", false},
  };
  for (const auto& c : cases) {
    t.write(kModels, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }

  t.write(kModels, R"({"providers": {"velto": null}})");
  t.write(kSettings, R"({"defaultProvider": "velto"})");
  EXPECT_FALSE(client.Managed(t.home()));
  ASSERT_TRUE(applyClient(client, buddyParams("full1", {"full1"})));
  EXPECT_TRUE(client.Managed(t.home()));
}

TEST(Pi, EnabledModelsThatLeaveOutTheRelayGainItsModels) {
  struct Case {
    Json before, after;
  } cases[] = {
      {{"claude-*", "gpt-5*"}, {"claude-*", "gpt-5*", "velto/full1", "velto/full2"}},
      {{"full2", "anthropic/claude-sonnet-4-5"}, {"full2", "anthropic/claude-sonnet-4-5", "velto/full1"}},
      {{"velto/*"}, {"velto/*"}},
      {{"*FULL1*"}, {"*FULL1*"}},
      {{"Velto/Full1:high"}, {"Velto/Full1:high"}},
      {{"velto/full?"}, {"velto/full?"}},
      {{"*/full[12]"}, {"*/full[12]"}},
      {Json::array(), Json::array()},  // an empty list enables every model
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    TempHome t;
    Json settings = {{"defaultProvider", "anthropic"}};
    if (!c.before.is_null()) settings["enabledModels"] = c.before;
    t.write(kSettings, settings.dump());
    Json out = builtFile(buildPi(t.home(), buddyParams("full1", {"full1", "full2"})), t.path(kSettings));
    EXPECT_EQ(out.value("enabledModels", Json()), c.after) << c.before.dump();
  }
}


}  // namespace
}  // namespace velto
