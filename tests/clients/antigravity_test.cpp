#include "clients/antigravity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/client_fixtures.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::applyError;
using testing::inLocalAppData;
using testing::builtFile;
using testing::builtText;
using testing::parseWritten;
using testing::richParams;
using testing::ScopedEnv;
using testing::TempHome;

const std::string kSettings = ".gemini/antigravity-cli/settings.json";
const std::string kConnection = ".gemini/antigravity-cli/velto-connection.json";

TEST(Antigravity, EmptyHomeGetsBothFiles) {
  TempHome t;
  auto files = buildAntigravity(t.home(), richParams());
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(antigravityClient().Paths(t.home()), (std::vector<std::string>{t.path(kSettings), t.path(kConnection)}));
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(builtText(files, t.path(kSettings)),
            "{\n"
            "  \"customModelsConfig\": {\n"
            "    \"customModels\": {\n"
            "      \"Velto \u00b7 m1\": {\n"
            "        \"modelName\": \"m1\"\n"
            "      },\n"
            "      \"Velto \u00b7 m2\": {\n"
            "        \"modelName\": \"m2\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"modelProvider\": \"gemini\"\n"
            "}\n");
  EXPECT_EQ(builtText(files, t.path(kConnection)),
            "{\n"
            "  \"apiKey\": \"sk-test\",\n"
            "  \"baseUrl\": \"https://relay.example\",\n"
            "  \"model\": \"m1\",\n"
            "  \"provider\": \"velto\"\n"
            "}\n");
  // an image model as the client's own model: no entry for it, the first text model is the model
  auto image = buildAntigravity(t.home(), richParams("pic", {"pic", "m2"}));
  EXPECT_EQ(builtFile(image, t.path(kConnection))["model"], "m2");
  EXPECT_EQ(builtFile(image, t.path(kSettings))["customModelsConfig"]["customModels"],
            Json::parse(R"({"Velto · m2": {"modelName": "m2"}})"));
}

const std::string kUserSettings = R"({
  // Antigravity
  "theme": "Dracula",
  "modelProvider": "anthropic",
  "customModelsConfig": {
    "defaultModel": "my-local",
    "customModels": {
      "my-local": {"modelName": "qwen3-coder", "baseUrl": "http://localhost:8080"},
      "Velto · gone": {"modelName": "gone"},
      "Velto · m1": {"modelName": "m1", "note": "old"},
      "Velto m2": {"modelName": "m2"}
    }
  },
  "mcpServers": {"git": {"command": "uvx", "args": ["mcp-server-git"]}}
})";

TEST(Antigravity, RewriteKeepsTheUsersContent) {
  TempHome t;
  t.write(kSettings, kUserSettings);
  t.write(kConnection, R"({"provider": "velto", "baseUrl": "https://old", "extra": true})");
  ASSERT_EQ(applyError("antigravity", richParams("m2")), "");
  const std::string text = t.read(kSettings);
  Json want = *parseJSONObject(kUserSettings, "old");
  want["modelProvider"] = "gemini";
  Json& custom = want["customModelsConfig"]["customModels"];
  custom.erase("Velto · gone");
  custom["Velto · m1"] = {{"modelName", "m1"}};
  custom["Velto · m2"] = {{"modelName", "m2"}};
  EXPECT_EQ(parseWritten(text), want);
  EXPECT_EQ(parseWritten(t.read(kConnection)),
            Json::parse(R"({"provider": "velto", "baseUrl": "https://relay.example", "apiKey": "sk-test", "model": "m2"})"));

  ASSERT_EQ(applyError("antigravity", richParams("m2")), "");
  EXPECT_EQ(t.read(kSettings), text);
  // fewer models: exactly the new set of relay entries
  ASSERT_EQ(applyError("antigravity", richParams("m1", {"m1"})), "");
  Json after = parseWritten(t.read(kSettings))["customModelsConfig"]["customModels"];
  EXPECT_FALSE(after.contains("Velto · m2"));
  EXPECT_TRUE(after.contains("Velto · m1"));
  EXPECT_TRUE(after.contains("my-local"));
  EXPECT_TRUE(after.contains("Velto m2"));
}

TEST(Antigravity, OddShapesAreReplaced) {
  for (const char* file : {R"({"customModelsConfig": "x"})", R"({"customModelsConfig": {"customModels": [1]}})", "null"}) {
    TempHome t;
    t.write(kSettings, file);
    Json root = builtFile(buildAntigravity(t.home(), richParams("m1", {"m1"})), t.path(kSettings));
    EXPECT_EQ(root["customModelsConfig"], Json::parse(R"({"customModels": {"Velto · m1": {"modelName": "m1"}}})"))
        << file;
  }
}

TEST(Antigravity, BrokenSettingsAreRefused) {
  for (const char* bad : {"{\"theme\": }", "[]", "// nothing\n"}) {
    TempHome t;
    t.write(kSettings, bad);
    auto files = buildAntigravity(t.home(), richParams());
    ASSERT_FALSE(files) << bad;
    EXPECT_TRUE(files.error().message.starts_with("Antigravity settings.json 不是合法 JSON：")) << files.error().message;
    EXPECT_EQ(applyError("antigravity", richParams()), files.error().message);
    EXPECT_EQ(t.read(kSettings), bad);
    EXPECT_FALSE(std::filesystem::exists(t.path(kConnection)));
    EXPECT_FALSE(latestBackup("antigravity"));
  }
}

TEST(Antigravity, DetectAndManaged) {
  TempHome t;
  ScopedEnv noPath("PATH", "/nonexistent");
  const Client client = antigravityClient();
  EXPECT_EQ(client.Detect(t.home()), bundleEvidence("antigravity"));
  EXPECT_FALSE(client.Managed(t.home()));
  t.write(inLocalAppData("agy/bin/agy.exe"), "");
  ASSERT_EQ(applyError("antigravity", richParams()), "");
  EXPECT_TRUE(client.Managed(t.home()));
  auto evidence = client.Detect(t.home());
  ASSERT_GE(evidence.size(), 2u);
  EXPECT_EQ(evidence[0], t.path(".gemini/antigravity-cli"));
  EXPECT_EQ(evidence[1], t.path(inLocalAppData("agy/bin/agy.exe")));

  struct Case {
    const char* connection;  // nullptr: no connection file
    bool managed;
  } cases[] = {
      {R"({"provider": "velto"})", true},
      {"/* tool */ {\"provider\": \"velto\"}", true},
      {R"({"provider": "Velto"})", false},
      {R"({"provider": ["velto"]})", false},
      {"[\"velto\"]", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    TempHome h;
    h.write(kSettings, R"({"customModelsConfig": {"customModels": {"Velto · m1": {"modelName": "m1"}}}})");
    if (c.connection) h.write(kConnection, c.connection);
    EXPECT_EQ(client.Managed(h.home()), c.managed) << (c.connection ? c.connection : "-");
  }
}

}  // namespace
}  // namespace velto
