#include "clients/grok.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::parseTOML;
using testing::relayParams;
using testing::ScopedEnv;
using testing::TempHome;

std::string modelTable(const std::string& id, const std::string& context) {
  return "[model.\"velto/" + id + "\"]\n" + "model = \"" + id + "\"\n" + "base_url = \"https://relay.example/v1\"\n" +
         "name = \"" + id + "\"\n" + "api_key = \"sk-test\"\n" + "api_backend = \"chat_completions\"\n" +
         "context_window = " + context + "\n";
}

std::string configOf(const FileMap& files, const TempHome& t) { return files.at(t.path(".grok/config.toml")); }

TEST(Grok, EmptyHomeGetsTheTypicalFile) {
  TempHome t;
  auto files = buildGrok(t.home(), relayParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(configOf(*files, t), "[models]\ndefault = \"velto/m1\"\n\n" + modelTable("m1", "128000") + "\n" +
                                     modelTable("m2", "200000"));
  toml::table parsed = parseTOML(configOf(*files, t));
  EXPECT_EQ(parsed["models"]["default"].value<std::string>(), "velto/m1");
  EXPECT_EQ(parsed["model"]["velto/m1"]["api_backend"].value<std::string>(), "chat_completions");
  EXPECT_EQ(parsed["model"]["velto/m1"]["context_window"].value<int64_t>(), 128000);
}

const std::string kUserConfig =
    "# grok settings\n"
    "theme = \"dark\"\n"
    "\n"
    "[model.\"xai/grok-4\"]\n"
    "model = \"grok-4\"\n"
    "base_url = \"https://api.x.ai/v1\"\n"
    "api_key_env = \"XAI_API_KEY\"\n"
    "\n"
    "[model.\"velto/gone\"]\n"
    "model = \"gone\"\n"
    "context_window = 200000\n"
    "\n"
    "[models.\"velto/kimi-form\"]\n"
    "provider = \"velto\"\n"
    "\n"
    "[models]\n"
    "default = \"xai/grok-4\"\n"
    "fast = \"xai/grok-4-fast\"\n"
    "\n"
    "[ui]\n"
    "compact = true\n";

TEST(Grok, UserConfigKeepsEveryLineTheWriterDoesNotOwn) {
  TempHome t;
  t.write(".grok/config.toml", kUserConfig);
  auto files = buildGrok(t.home(), relayParams("m2", {"m2", "pic"}));
  ASSERT_TRUE(files) << files.error().message;
  const std::string config = configOf(*files, t);
  EXPECT_EQ(config,
            "# grok settings\n"
            "theme = \"dark\"\n"
            "\n"
            "[model.\"xai/grok-4\"]\n"
            "model = \"grok-4\"\n"
            "base_url = \"https://api.x.ai/v1\"\n"
            "api_key_env = \"XAI_API_KEY\"\n"
            "\n"
            "[models.\"velto/kimi-form\"]\n"
            "provider = \"velto\"\n"
            "\n"
            "[models]\n"
            "default = \"velto/m2\"\n"
            "[ui]\n"
            "compact = true\n"
            "\n" +
                modelTable("m2", "200000"));
  toml::table parsed = parseTOML(config);
  EXPECT_EQ(parsed["models"]["default"].value<std::string>(), "velto/m2");
  EXPECT_FALSE(parsed["models"]["fast"]);
  EXPECT_EQ(parsed["model"]["velto/m2"]["api_key"].value<std::string>(), "sk-test");
  EXPECT_EQ(parsed["model"]["velto/m2"]["context_window"].value<int64_t>(), 200000);
  EXPECT_FALSE(parsed["model"]["velto/gone"]);
  EXPECT_FALSE(parsed["model"]["velto/pic"]);
  EXPECT_EQ(parsed["model"]["xai/grok-4"]["api_key_env"].value<std::string>(), "XAI_API_KEY");

  t.write(".grok/config.toml", config);
  auto again = buildGrok(t.home(), relayParams("m2", {"m2", "pic"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(configOf(*again, t), config);
}

TEST(Grok, ImageModelIsNoDefault) {
  TempHome t;
  auto files = buildGrok(t.home(), relayParams("pic", {"pic", "m1"}));
  ASSERT_TRUE(files);
  EXPECT_EQ(parseTOML(configOf(*files, t))["models"]["default"].value<std::string>(), "velto/m1");
}

TEST(Grok, ModelIdWithAQuoteStaysTomlAndGoesAway) {
  TempHome t;
  t.write(".grok/config.toml", kUserConfig);
  const std::string odd = "a\"b\\c\td";
  auto first = buildGrok(t.home(), relayParams(odd, {odd}));
  ASSERT_TRUE(first) << first.error().message;
  const std::string text = configOf(*first, t);
  EXPECT_NE(text.find("[model.\"velto/a\\\"b\\\\c\\td\"]\n"), std::string::npos) << text;
  toml::table parsed = parseTOML(text);
  EXPECT_EQ(parsed["model"]["velto/" + odd]["name"].value<std::string>(), odd);

  t.write(".grok/config.toml", text);
  auto second = buildGrok(t.home(), relayParams("m1", {"m1"}));
  ASSERT_TRUE(second);
  const std::string next = configOf(*second, t);
  EXPECT_EQ(next.find("a\\\"b"), std::string::npos) << next;
  EXPECT_TRUE(parseTOML(next)["model"]["velto/m1"]);
}

TEST(Grok, RefusesAWriteThatWouldBreakItsConfig) {
  TempHome t;
  const std::string path = t.write(".grok/config.toml", "models = { default = \"xai/grok-4\" }\n");
  auto files = buildGrok(t.home(), relayParams());
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().message.starts_with(path + " 改写后不是合法 TOML，已放弃写入：")) << files.error().message;
}

TEST(Grok, ManagedIsAQuoteBeforeVeltoSlashAnywhere) {
  testing::expectManaged(grokClient(), ".grok/config.toml", {
      {"[models]\ndefault = \"velto/m1\"\n", true},
      {"# \"velto/ was here\n", true},
      {"[models]\ndefault = 'velto/m1'\n", false},
      {"velto/m1\n", false},
  });
}

TEST(Grok, HomeOverride) {
  TempHome t;
  const std::string elsewhere = t.path("grok-elsewhere");
  ScopedEnv var("GROK_HOME", elsewhere);
  EXPECT_EQ(grokClient().Paths(t.home()), std::vector<std::string>{t.path(".grok/config.toml")});
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(grokHome(t.home()), elsewhere);
  auto files = buildGrok(t.home(), relayParams());
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->contains(elsewhere + "/config.toml"));
}

TEST(TomlClients, DetectHomesAndCommands) {
  VELTO_POSIX_ONLY("commands are found there by their PATHEXT extension (tool.cmd), not by an executable bit");
  TempHome t;
  const std::string bin = t.write("bin/kimi", "#!/bin/sh\n");
  std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", t.path("bin"));
  EXPECT_TRUE(codexClient().Detect(t.home()).empty());
  EXPECT_TRUE(grokClient().Detect(t.home()).empty());
  EXPECT_EQ(kimiClient().Detect(t.home()), std::vector<std::string>{bin});
  for (const char* dir : {".codex", ".kimi-code", ".grok"}) std::filesystem::create_directories(t.path(dir));
  EXPECT_EQ(codexClient().Detect(t.home()), std::vector<std::string>{t.path(".codex")});
  EXPECT_EQ(kimiClient().Detect(t.home()), (std::vector<std::string>{t.path(".kimi-code"), bin}));
  EXPECT_EQ(grokClient().Detect(t.home()), std::vector<std::string>{t.path(".grok")});
}

TEST(TomlClients, TableRowsInOrder) {
  std::vector<std::string> rows;
  for (const auto& c : allClients())
    if (c.ID == "codex" || c.ID == "kimi" || c.ID == "grok") rows.push_back(c.ID + "|" + c.Name + "|" + c.Kind);
  EXPECT_EQ(rows, (std::vector<std::string>{"codex|Codex|CLI + 桌面端", "kimi|Kimi Code|CLI + 桌面端",
                                            "grok|Grok Build|CLI"}));
}

}  // namespace
}  // namespace velto
