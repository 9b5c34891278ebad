#include "clients/chatbox.hpp"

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
using testing::TempHome;

const std::string kAppDir = inAppSupport("xyz.chatboxapp.app");
const std::string kCeDir = inAppSupport("xyz.chatboxapp.ce");
const std::string kConfig = kAppDir + "/config.json";

const Json kEntry = {{"id", "custom-provider-velto"}, {"isCustom", true}, {"name", "Velto 中转站"}, {"type", "openai"}};

Json relayProvider(Json models) {
  return {{"apiHost", "https://relay.example/v1"},
          {"apiKey", "sk-test"},
          {"apiPath", "/chat/completions"},
          {"models", std::move(models)},
          {"useProxy", false}};
}

const Json kFull1Entry = {{"modelId", "full1"}, {"contextWindow", 200000}, {"maxOutput", 32000},
                          {"capabilities", {"vision", "reasoning", "tool_use"}}};

TEST(Chatbox, EmptyDataDirectoryGetsAVersionedSettingsObject) {
  TempHome t;
  const Params p = buddyParams("full1", {"full1", "pic"});
  auto files = buildChatbox(t.home(), p);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  const Json models = {kFull1Entry, {{"modelId", "pic"}, {"nickname", "pic（生成类 · 走 chat 出片）"}}};
  EXPECT_EQ(builtFile(files, t.path(kConfig)),
            Json({{"settings",
                   {{"__version", 6},
                    {"customProviders", Json::array({kEntry})},
                    {"defaultChatModel", {{"model", "full1"}, {"provider", "custom-provider-velto"}}},
                    {"providers", {{"custom-provider-velto", relayProvider(models)}}}}}}));

  auto applied = applyClient(clientByID("chatbox"), p);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(t.read(kConfig), files->at(t.path(kConfig)));
}

TEST(Chatbox, UserSettingsSurviveAndTheRelayEntryMovesToTheEnd) {
  TempHome t;
  t.write(kConfig, R"({
    // written by Chatbox
    "configVersion": 3,
    "sessions": [{"id": "s1", "name": "chat"}],
    "settings": {
      "__version": 5,
      "theme": 1,
      "language": "zh-Hans",
      "customProviders": [{"id": "my-ollama", "name": "Ollama"}, {"id": "custom-provider-velto", "name": "old"}, "str"],
      "providers": {"openai": {"apiKey": "sk-openai"}, "custom-provider-velto": {"apiKey": "old", "extra": 1}},
      "defaultChatModel": {"provider": "openai", "model": "gpt-4o", "temperature": 1}
    }
  })");
  const Params p = buddyParams("full1", {"full1"});
  auto first = buildChatbox(t.home(), p);
  Json root = builtFile(first, t.path(kConfig));
  const Json expected = {
      {"configVersion", 3},
      {"sessions", Json::array({{{"id", "s1"}, {"name", "chat"}}})},
      {"settings",
       {{"__version", 5},
        {"theme", 1},
        {"language", "zh-Hans"},
        {"customProviders", Json::array({{{"id", "my-ollama"}, {"name", "Ollama"}}, "str", kEntry})},
        {"providers",
         {{"openai", {{"apiKey", "sk-openai"}}},
          {"custom-provider-velto", relayProvider(Json::array({kFull1Entry}))}}},
        {"defaultChatModel", {{"model", "full1"}, {"provider", "custom-provider-velto"}}}}}};
  EXPECT_EQ(root, expected) << root.dump(2);

  // the same write again gives the same file
  t.write(kConfig, first->at(t.path(kConfig)));
  auto second = buildChatbox(t.home(), p);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at(t.path(kConfig)), first->at(t.path(kConfig)));
}

TEST(Chatbox, MisshapenMembersAreReplaced) {
  struct Case {
    std::string file;
    Json customProviders;
    size_t providers;
  } cases[] = {
      {R"({"settings": {"__version": 7, "customProviders": {"id": "x"}, "providers": "none"}})",
       Json::array({kEntry}), 1},
      {R"({"settings": "old", "other": 1})", Json::array({kEntry}), 1},
      {R"({"settings": {"__version": "6", "providers": {"a": 1}}})", Json::array({kEntry}), 2},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kConfig, c.file);
    Json settings = builtFile(buildChatbox(t.home(), buddyParams("full1", {"full1"})), t.path(kConfig))["settings"];
    EXPECT_EQ(settings["customProviders"], c.customProviders) << c.file;
    EXPECT_EQ(settings["providers"].size(), c.providers) << c.file;
  }
}

TEST(Chatbox, ModelEntriesAndDefaultModel) {
  Params p = buddyParams("pic", {"pic", "plain", "full1"});
  catalogItem denies = testing::chatItem("denies", 0);
  denies.SupportsImages = false;
  denies.SupportsReasoning = false;
  denies.SupportsToolCall = false;
  catalogItem tools = testing::chatItem("tools");
  tools.SupportsToolCall = true;
  tools.MaxOutputTokens = 0;
  p.Catalog.insert(p.Catalog.end(), {denies, tools});
  EXPECT_EQ(chatboxModelEntry("denies", p), Json({{"modelId", "denies"}}));
  EXPECT_EQ(chatboxModelEntry("tools", p), Json({{"modelId", "tools"}, {"capabilities", Json::array({"tool_use"})}}));
  EXPECT_EQ(chatboxModelEntry("absent", p), Json({{"modelId", "absent"}}));

  TempHome t;
  Json settings = builtFile(buildChatbox(t.home(), p), t.path(kConfig))["settings"];
  EXPECT_EQ(settings["defaultChatModel"]["model"], "plain");
  const Json& models = settings["providers"]["custom-provider-velto"]["models"];
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0]["nickname"], "pic（生成类 · 走 chat 出片）");
  EXPECT_EQ(models[1], Json({{"modelId", "plain"}}));
  EXPECT_EQ(models[2], kFull1Entry);
}

TEST(Chatbox, RefusalsWriteNothing) {
  const std::string oldLayout =
      "Chatbox 配置是老格式（settings 里没有 __version）：请先启动一次最新版 Chatbox 让它完成迁移，再回来写入";
  const std::string bad = "Chatbox config.json 不是合法 JSON：";
  struct Case {
    std::string file;
    std::string message;
    bool exact;
  } cases[] = {
      {R"({"settings": {"theme": "dark"}})", oldLayout, true},
      {R"({"settings": {"__version": null, "theme": "dark"}})", oldLayout, true},
      {R"({"settings": {"theme": "dark",}})", bad, false},
      {"[1]", bad + "顶层是数组，应为对象", true},
      {"// nothing but a comment\n", bad, false},
  };
  for (const auto& c : cases) {
    TempHome t;
    const std::string path = t.write(kConfig, c.file);
    const Params p = buddyParams("full1", {"full1"});
    auto files = buildChatbox(t.home(), p);
    ASSERT_FALSE(files) << c.file;
    const std::string& message = files.error().message;
    if (c.exact) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << message;
    }
    testing::expectRefusedApply("chatbox", p, path, message);
  }
}

TEST(Chatbox, DataDirectoryChoice) {
  struct Case {
    std::vector<std::string> dirs, files;
    std::string expected;
  } cases[] = {
      {{}, {}, kAppDir},
      {{kAppDir, kCeDir}, {kCeDir + "/config.json"}, kCeDir},
      {{kAppDir, kCeDir}, {}, kAppDir},
      {{kCeDir}, {}, kCeDir},
      {{kCeDir}, {inAppSupport("xyz.chatboxapp.app")}, kCeDir},  // a plain file is no directory
      {{kAppDir, kCeDir}, {kAppDir + "/config.json", kCeDir + "/config.json"}, kAppDir},
  };
  for (const auto& c : cases) {
    TempHome t;
    for (const auto& d : c.dirs) std::filesystem::create_directories(t.path(d));
    for (const auto& f : c.files) t.write(f, "{}");
    EXPECT_EQ(chatboxDataDir(t.home()), t.path(c.expected));
    EXPECT_EQ(clientByID("chatbox").Paths(t.home()), std::vector<std::string>{t.path(c.expected + "/config.json")});
    auto files = buildChatbox(t.home(), buddyParams("full1", {"full1"}));
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_TRUE(files->contains(t.path(c.expected + "/config.json")));
  }
  TempHome t;
  EXPECT_EQ(chatboxDataDirs(t.home()), (std::vector<std::string>{t.path(kAppDir), t.path(kCeDir)}));
}

TEST(Chatbox, DetectAndManaged) {
  TempHome t;
  const Client client = clientByID("chatbox");
  EXPECT_EQ(client.Name, "Chatbox");
  EXPECT_EQ(client.Kind, "桌面端");
  EXPECT_TRUE(client.Detect(t.home()).empty());
  EXPECT_FALSE(client.Managed(t.home()));
  std::filesystem::create_directories(t.path(kCeDir));
  EXPECT_EQ(client.Detect(t.home()), std::vector<std::string>{t.path(kCeDir)});
  std::filesystem::create_directories(t.path(kAppDir));
  EXPECT_EQ(client.Detect(t.home()), (std::vector<std::string>{t.path(kAppDir), t.path(kCeDir)}));

  struct Case {
    std::string file;
    bool managed;
  } cases[] = {
      {R"({"settings": {"customProviders": [1, {"id": "custom-provider-velto"}]}})", true},
      {"/* mine */ {\"settings\": {\"customProviders\": [{\"id\": \"custom-provider-velto\"}]}}", true},
      {R"({"settings": {"providers": {"custom-provider-velto": {}}}})", false},
      {R"({"settings": {"customProviders": {"id": "custom-provider-velto"}}})", false},
      {R"({"settings": {"customProviders": ["custom-provider-velto"]}})", false},
  };
  for (const auto& c : cases) {
    t.write(kConfig, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }

  t.write(kConfig, R"({"settings": {"__version": 6, "providers": {"custom-provider-velto": {}}}})");
  EXPECT_FALSE(client.Managed(t.home()));
  ASSERT_TRUE(applyClient(client, buddyParams("full1", {"full1"})));
  EXPECT_TRUE(client.Managed(t.home()));
}

}  // namespace
}  // namespace velto
