#include "clients/qwen.hpp"

#include <gtest/gtest.h>

#include "clients/toml_clients.hpp"
#include "clients/yaml_clients.hpp"
#include "formats/json.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::yamlfiles::builtText;
using testing::yamlfiles::expectApplyRefused;
using testing::relayParams;
using testing::yamlfiles::tableRow;
using testing::TempHome;

const std::string kSettings = ".qwen/settings.json";
const std::string kEnv = ".qwen/.env";

Json relayEntry(const std::string& id, const std::string& name) {
  return {{"baseUrl", "https://relay.example/v1"}, {"envKey", "VELTO_API_KEY"}, {"id", id}, {"name", name},
          {"wireApi", "chat-completions"}};
}

TEST(Qwen, EmptyHomeGetsTheTypicalFiles) {
  TempHome t;
  auto files = buildQwen(t.home(), relayParams("m1", {"m1", "m2"}));
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(builtText(files, t.path(kSettings)),
            "{\n"
            "  \"model\": {\n"
            "    \"name\": \"m1\"\n"
            "  },\n"
            "  \"modelProviders\": {\n"
            "    \"openai\": [\n"
            "      {\n"
            "        \"baseUrl\": \"https://relay.example/v1\",\n"
            "        \"envKey\": \"VELTO_API_KEY\",\n"
            "        \"id\": \"m1\",\n"
            "        \"name\": \"m1\",\n"
            "        \"wireApi\": \"chat-completions\"\n"
            "      },\n"
            "      {\n"
            "        \"baseUrl\": \"https://relay.example/v1\",\n"
            "        \"envKey\": \"VELTO_API_KEY\",\n"
            "        \"id\": \"m2\",\n"
            "        \"name\": \"m2\",\n"
            "        \"wireApi\": \"chat-completions\"\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"security\": {\n"
            "    \"auth\": {\n"
            "      \"selectedType\": \"openai\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(builtText(files, t.path(kEnv)), "VELTO_API_KEY=sk-test\n");
  EXPECT_EQ(builtText(files, t.path(kSettings)).find("sk-test"), std::string::npos);  // the key stays in .env
}

TEST(Qwen, ExistingFilesKeepWhatTheWriterDoesNotOwn) {
  TempHome t;
  t.write(kSettings, R"({
    // my settings
    "security": {"auth": {"selectedType": "qwen-oauth", "useExternal": true}},
    "model": {"name": "qwen3-coder", "maxSessionTurns": 20},
    "modelProviders": {
      "openai": [
        {"id": "gpt-4o", "envKey": "OPENAI_API_KEY"},
        {"id": "old1", "envKey": "VELTO_API_KEY"},
        "stray",
        {"id": "old2", "envKey": "VELTO_API_KEY"}
      ],
      "anthropic": [{"id": "claude", "envKey": "ANTHROPIC_API_KEY"}]
    },
    "ui": {"theme": "dark"}
  })");
  t.write(kEnv, "# keys\nOTHER=1\nVELTO_API_KEY=old\n  VELTO_API_KEY=older\nexport VELTO_API_KEY=kept\n\n\n");
  auto files = buildQwen(t.home(), relayParams("pic", {"pic", "m2"}));
  ASSERT_TRUE(files) << files.error().message;
  Json settings = Json::parse(builtText(files, t.path(kSettings)));
  EXPECT_EQ(settings["security"]["auth"], Json({{"selectedType", "openai"}, {"useExternal", true}}));
  EXPECT_EQ(settings["model"], Json({{"name", "m2"}, {"maxSessionTurns", 20}}));  // the image model is no agent
  EXPECT_EQ(settings["modelProviders"]["openai"],
            Json::array({{{"id", "gpt-4o"}, {"envKey", "OPENAI_API_KEY"}}, "stray",
                         relayEntry("pic", "pic（生成类 · 走 chat 出片）"), relayEntry("m2", "m2")}));
  EXPECT_EQ(settings["modelProviders"]["anthropic"], Json::parse(R"([{"id": "claude", "envKey": "ANTHROPIC_API_KEY"}])"));
  EXPECT_EQ(settings["ui"]["theme"], "dark");
  EXPECT_EQ(builtText(files, t.path(kEnv)), "# keys\nOTHER=1\nexport VELTO_API_KEY=kept\nVELTO_API_KEY=sk-test\n");

  // the same write again gives the same text
  for (const auto& [path, text] : *files) t.write(path.substr(t.home().size() + 1), text);
  auto again = buildQwen(t.home(), relayParams("pic", {"pic", "m2"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *files);
}

TEST(Qwen, ObjectsOfTheWrongShapeAreReplaced) {
  TempHome t;
  t.write(kSettings, R"({"security": "strict", "model": "qwen3", "modelProviders": {"openai": {"x": 1}}})");
  Json settings = Json::parse(builtText(buildQwen(t.home(), relayParams("m1", {"m1"})), t.path(kSettings)));
  EXPECT_EQ(settings["security"], Json::parse(R"({"auth": {"selectedType": "openai"}})"));
  EXPECT_EQ(settings["model"], Json({{"name", "m1"}}));
  EXPECT_EQ(settings["modelProviders"]["openai"], Json::array({relayEntry("m1", "m1")}));
}

TEST(Qwen, BrokenSettingsWriteNothing) {
  for (const std::string text : {"{\"a\": 1,}", "[1]", "{broken"}) {
    TempHome t;
    const std::string path = t.write(kSettings, text);
    auto files = buildQwen(t.home(), relayParams());
    ASSERT_FALSE(files) << text;
    EXPECT_TRUE(files.error().message.starts_with("Qwen Code settings.json 不是合法 JSON：")) << files.error().message;
    expectApplyRefused("qwen", relayParams(), path, "Qwen Code settings.json 不是合法 JSON：");
    EXPECT_EQ(testing::slurp(t.path(kEnv)), "<missing>");
  }
}

TEST(Qwen, ManagedAndApply) {
  struct Case {
    std::string text;
    bool managed;
  } cases[] = {
      {R"({"modelProviders": {"openai": [{"id": "x"}, {"envKey": "VELTO_API_KEY"}]}})", true},
      {R"({"modelProviders": {"openai": [{"envKey": "OPENAI_API_KEY"}]}})", false},
      {R"({"modelProviders": {"openai": {"envKey": "VELTO_API_KEY"}}})", false},
      {R"({"modelProviders": {"anthropic": [{"envKey": "VELTO_API_KEY"}]}})", false},
  };
  Client qwen = tableRow("qwen");
  for (const auto& c : cases) {
    TempHome t;
    t.write(kSettings, c.text);
    EXPECT_EQ(qwen.Managed(t.home()), c.managed) << c.text;
  }

  TempHome t;
  EXPECT_EQ(qwen.Name, "Qwen Code");
  EXPECT_EQ(qwen.Kind, "CLI + 桌面端");
  EXPECT_EQ(qwen.Paths(t.home()), (std::vector<std::string>{t.path(kSettings), t.path(kEnv)}));
  EXPECT_TRUE(qwen.Detect(t.home()).empty());
  EXPECT_FALSE(qwen.Managed(t.home()));
  auto backup = applyClient(qwen, relayParams());
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_TRUE(qwen.Managed(t.home()));
  EXPECT_EQ(qwen.Detect(t.home()), std::vector<std::string>{t.path(".qwen")});
  EXPECT_EQ(t.read(kEnv), "VELTO_API_KEY=sk-test\n");
  if (!testing::onWindows() || testing::accessListsKept()) {
    EXPECT_EQ(testing::modeOf(t.path(kEnv)), 0600u);
  }
}

TEST(Qwen, RelayEntriesCarryTheOutputCapBelowQwensDefault) {
  TempHome t;
  t.write(kSettings, R"({"modelProviders": {"openai": [
    {"id": "m1", "envKey": "VELTO_API_KEY", "generationConfig": {"samplingParams": {"max_tokens": 4096}}},
    {"id": "mine", "envKey": "OPENAI_API_KEY", "generationConfig": {"samplingParams": {"max_tokens": 1000}}}]}})");
  Params p = relayParams("m2", {"m1", "m2", "m3"});
  for (auto& item : p.Catalog) {
    if (item.ID == "m2") item.MaxOutputTokens = 8192;   // below the 32000 Qwen Code asks for
    if (item.ID == "m3") item.MaxOutputTokens = 32000;  // not below: nothing to say
  }
  Json settings = Json::parse(builtText(buildQwen(t.home(), p), t.path(kSettings)));
  const Json& list = settings["modelProviders"]["openai"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["generationConfig"]["samplingParams"]["max_tokens"], 1000);  // the user's own entry
  EXPECT_EQ(list[1]["id"], "m2");  // the client's own model comes first
  EXPECT_EQ(list[1]["generationConfig"], Json({{"samplingParams", {{"max_tokens", 8192}}}}));
  EXPECT_EQ(list[2]["id"], "m1");
  EXPECT_FALSE(list[2].contains("generationConfig"));  // no cap any more: the earlier value is gone
  EXPECT_FALSE(list[3].contains("generationConfig"));
}

TEST(Qwen, WarnsWhenAnotherAuthTypeIsSelected) {
  Client qwen = tableRow("qwen");
  TempHome t;
  const std::string providers = R"("modelProviders": {"openai": [{"envKey": "VELTO_API_KEY", "id": "m1"}]})";
  t.write(kSettings, "{" + providers + R"(, "security": {"auth": {"selectedType": "openai"}}})");
  EXPECT_TRUE(qwen.Remarks(t.home()).Warnings.empty());
  t.write(kSettings, "{" + providers + R"(, "security": {"auth": {"selectedType": "qwen-oauth"}}})");
  ASSERT_EQ(qwen.Remarks(t.home()).Warnings.size(), 1u);
  EXPECT_NE(qwen.Remarks(t.home()).Warnings[0].find("selectedType"), std::string::npos);
}

}  // namespace
}  // namespace velto
