#include "clients/kimi.hpp"

#include <gtest/gtest.h>

#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::parseTOML;
using testing::relayParams;
using testing::ScopedEnv;
using testing::TempHome;

const std::string kProvider =
    "[providers.velto]\n"
    "type = \"openai\"\n"
    "base_url = \"https://relay.example/v1\"\n"
    "api_key = \"sk-test\"\n";

std::string modelTable(const std::string& id, const std::string& context) {
  return "[models.\"velto/" + id + "\"]\n" + "provider = \"velto\"\n" + "model = \"" + id + "\"\n" +
         "display_name = \"" + id + "\"\n" + "max_context_size = " + context + "\n" +
         "capabilities = [\"tool_use\"]\n";
}

std::string configOf(const FileMap& files, const TempHome& t) { return files.at(t.path(".kimi-code/config.toml")); }

TEST(Kimi, EmptyHomeGetsTheTypicalFile) {
  TempHome t;
  auto files = buildKimi(t.home(), relayParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(configOf(*files, t), "default_model = \"velto/m1\"\n\n" + kProvider + "\n" + modelTable("m1", "128000") +
                                     "\n" + modelTable("m2", "200000"));
  toml::table parsed = parseTOML(configOf(*files, t));
  EXPECT_EQ(parsed["providers"]["velto"]["type"].value<std::string>(), "openai");
  EXPECT_EQ(parsed["models"]["velto/m2"]["max_context_size"].value<int64_t>(), 200000);
}

TEST(Kimi, ImageModelGetsNoTableAndIsNoDefault) {
  TempHome t;
  auto files = buildKimi(t.home(), relayParams("pic", {"pic", "m2", "m1"}));
  ASSERT_TRUE(files);
  toml::table parsed = parseTOML(configOf(*files, t));
  EXPECT_EQ(parsed["default_model"].value<std::string>(), "velto/m2");
  EXPECT_FALSE(parsed["models"]["velto/pic"]);
  EXPECT_TRUE(parsed["models"]["velto/m1"]);
}

const std::string kUserConfig =
    "# Kimi config\n"
    "# edited by hand\n"
    "default_model = \"moonshot/kimi-k2\"\n"
    "theme = \"dark\"\n"
    "\n"
    "[providers.moonshot]\n"
    "type = \"kimi\"\n"
    "base_url = \"https://api.moonshot.cn/v1\"\n"
    "api_key = \"sk-moon\"\n"
    "\n"
    "[providers.velto]\n"
    "type = \"openai\"\n"
    "base_url = \"https://old.example/v1\"\n"
    "api_key = \"sk-old\"\n"
    "timeout = 30\n"
    "# old note\n"
    "\n"
    "[models.\"moonshot/kimi-k2\"]\n"
    "provider = \"moonshot\"\n"
    "model = \"kimi-k2\"\n"
    "max_context_size = 131072\n"
    "\n"
    "[models.\"velto/gone\"]\n"
    "provider = \"velto\"\n"
    "model = \"gone\"\n"
    "display_name = \"gone\"\n"
    "max_context_size = 200000\n"
    "capabilities = [\"tool_use\"]\n"
    "\n"
    "[loop_control]\n"
    "max_steps_per_turn = 100\n";

TEST(Kimi, UserConfigKeepsEveryLineTheWriterDoesNotOwn) {
  TempHome t;
  t.write(".kimi-code/config.toml", kUserConfig);
  auto files = buildKimi(t.home(), relayParams("m1", {"m1"}));
  ASSERT_TRUE(files) << files.error().message;
  const std::string config = configOf(*files, t);
  EXPECT_EQ(config,
            "# Kimi config\n"
            "# edited by hand\n"
            "default_model = \"velto/m1\"\n"
            "theme = \"dark\"\n"
            "\n"
            "[providers.moonshot]\n"
            "type = \"kimi\"\n"
            "base_url = \"https://api.moonshot.cn/v1\"\n"
            "api_key = \"sk-moon\"\n"
            "\n" +
                kProvider +
                "[models.\"moonshot/kimi-k2\"]\n"
                "provider = \"moonshot\"\n"
                "model = \"kimi-k2\"\n"
                "max_context_size = 131072\n"
                "\n"
                "[loop_control]\n"
                "max_steps_per_turn = 100\n"
                "\n" +
                modelTable("m1", "128000"));
  toml::table parsed = parseTOML(config);
  EXPECT_EQ(parsed["default_model"].value<std::string>(), "velto/m1");
  EXPECT_EQ(parsed["providers"]["velto"]["api_key"].value<std::string>(), "sk-test");
  EXPECT_FALSE(parsed["providers"]["velto"]["timeout"]);
  EXPECT_EQ(parsed["models"]["velto/m1"]["max_context_size"].value<int64_t>(), 128000);
  EXPECT_EQ(parsed["models"]["velto/m1"]["capabilities"][0].value<std::string>(), "tool_use");
  EXPECT_FALSE(parsed["models"]["velto/gone"]);
  EXPECT_EQ(parsed["providers"]["moonshot"]["api_key"].value<std::string>(), "sk-moon");

  t.write(".kimi-code/config.toml", config);
  auto again = buildKimi(t.home(), relayParams("m1", {"m1"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(configOf(*again, t), config);
}

TEST(Kimi, DefaultModelGoesAboveTheFirstHeader) {
  TempHome t;
  t.write(".kimi-code/config.toml", "[providers.moonshot]\ntype = \"kimi\"\n");
  auto files = buildKimi(t.home(), relayParams("m2", {"m2"}));
  ASSERT_TRUE(files);
  EXPECT_EQ(configOf(*files, t), "default_model = \"velto/m2\"\n[providers.moonshot]\ntype = \"kimi\"\n\n" + kProvider +
                                     "\n" + modelTable("m2", "200000"));
}

TEST(Kimi, ContextFallsBackTo200000) {
  Params p = relayParams();
  p.Catalog.push_back(testing::chatItem("zero", 0));
  p.Catalog.push_back(testing::chatItem("neg", -5));
  EXPECT_EQ(kimiContext("m1", p), 128000);
  EXPECT_EQ(kimiContext("m2", p), 200000);
  EXPECT_EQ(kimiContext("zero", p), 200000);
  EXPECT_EQ(kimiContext("neg", p), 200000);
  EXPECT_EQ(kimiContext("absent", p), 200000);
}

TEST(Kimi, ModelIdWithAQuoteStaysTomlAndGoesAway) {
  TempHome t;
  t.write(".kimi-code/config.toml", kUserConfig);
  const std::string odd = "we\"ird#1";
  auto first = buildKimi(t.home(), relayParams(odd, {odd, "m1"}));
  ASSERT_TRUE(first) << first.error().message;
  const std::string text = configOf(*first, t);
  EXPECT_NE(text.find("[models.\"velto/we\\\"ird#1\"]\n"), std::string::npos) << text;
  toml::table parsed = parseTOML(text);
  EXPECT_EQ(parsed["default_model"].value<std::string>(), "velto/" + odd);
  EXPECT_EQ(parsed["models"]["velto/" + odd]["model"].value<std::string>(), odd);

  t.write(".kimi-code/config.toml", text);
  auto second = buildKimi(t.home(), relayParams("m1", {"m1"}));
  ASSERT_TRUE(second);
  const std::string next = configOf(*second, t);
  EXPECT_EQ(next.find("ird"), std::string::npos) << next;
  EXPECT_TRUE(parseTOML(next)["models"]["velto/m1"]);
}

TEST(Kimi, RefusesAWriteThatWouldBreakItsConfig) {
  TempHome t;
  const std::string path = t.write(".kimi-code/config.toml", "providers.velto.type = \"openai\"\n");
  auto files = buildKimi(t.home(), relayParams());
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().message.starts_with(path + " 改写后不是合法 TOML，已放弃写入：")) << files.error().message;

  // a file that was not TOML to begin with is edited line by line
  t.write(".kimi-code/config.toml", "theme = \n");
  auto edited = buildKimi(t.home(), relayParams("m2", {"m2"}));
  ASSERT_TRUE(edited);
  EXPECT_TRUE(configOf(*edited, t).starts_with("theme = \ndefault_model = \"velto/m2\"\n\n[providers.velto]\n"));
}

TEST(Kimi, ManagedNeedsTheProviderTable) {
  testing::expectManaged(kimiClient(), ".kimi-code/config.toml", {
      {"[providers.velto]\ntype = \"openai\"\n", true},
      {"default_model = \"velto/m1\"\n[models.\"velto/m1\"]\nprovider = \"velto\"\n", false},
      {"[providers.moonshot]\n", false},
  });
}

TEST(Kimi, HomeOverride) {
  TempHome t;
  const std::string elsewhere = t.path("kimi-elsewhere");
  ScopedEnv var("KIMI_CODE_HOME", elsewhere);
  EXPECT_EQ(kimiClient().Paths(t.home()), std::vector<std::string>{t.path(".kimi-code/config.toml")});
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(kimiHome(t.home()), elsewhere);
  EXPECT_EQ(kimiClient().Paths(t.home()), std::vector<std::string>{elsewhere + "/config.toml"});
  auto files = buildKimi(t.home(), relayParams());
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->contains(elsewhere + "/config.toml"));
}

}  // namespace
}  // namespace velto
