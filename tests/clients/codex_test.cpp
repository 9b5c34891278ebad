#include "clients/codex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "formats/json.hpp"
#include "store/store.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::parseTOML;
using testing::relayParams;
using testing::ScopedEnv;
using testing::TempHome;

const std::string kProviderLines =
    "[model_providers.velto]\n"
    "name = \"Velto\"\n"
    "base_url = \"https://relay.example/v1\"\n"
    "wire_api = \"responses\"\n"
    "experimental_bearer_token = \"sk-test\"\n";

TEST(Codex, EmptyHomeGetsTheTypicalFiles) {
  TempHome t;
  auto files = buildCodex(t.home(), relayParams());
  ASSERT_TRUE(files) << files.error().message;
  const std::string dir = t.path(".codex/");
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ(files->at(dir + "config.toml"),
            "model_provider = \"velto\"\n"
            "model = \"m1\"\n"
            "model_catalog_json = \"velto-model-catalog.json\"\n"
            "\n" +
                kProviderLines);
  toml::table parsed = parseTOML(files->at(dir + "config.toml"));
  EXPECT_EQ(parsed["model_catalog_json"].value<std::string>(), "velto-model-catalog.json");
  EXPECT_EQ(parsed["model_providers"]["velto"]["wire_api"].value<std::string>(), "responses");
  EXPECT_EQ(files->at(dir + "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-test\",\n  \"auth_mode\": \"apikey\"\n}\n");

  Json catalog = Json::parse(files->at(dir + "velto-model-catalog.json"));
  ASSERT_EQ(catalog["models"].size(), 2u);  // the image model is no agent model
  const Json& m1 = catalog["models"][0];
  EXPECT_EQ(m1["slug"], "m1");
  EXPECT_EQ(m1["input_modalities"], Json::array({"text", "image"}));
  EXPECT_EQ(m1["context_window"], 128000);
  EXPECT_EQ(m1["max_context_window"], 128000);
  EXPECT_EQ(m1["default_reasoning_level"], "High");
  EXPECT_EQ(catalog["models"][1]["slug"], "m2");
  EXPECT_FALSE(catalog["models"][1].contains("context_window"));
}

TEST(Codex, CatalogueEntries) {
  Params p = relayParams();
  Json entries = catalogEntries({"m1", "m2", "absent"}, p);
  ASSERT_EQ(entries.size(), 3u);
  const Json& m1 = entries[0];
  EXPECT_EQ(m1["display_name"], "m1");
  EXPECT_EQ(m1["shell_type"], "unified_exec");
  EXPECT_EQ(m1["visibility"], "list");
  EXPECT_EQ(m1["supported_in_api"], true);
  EXPECT_EQ(m1["support_verbosity"], false);
  EXPECT_EQ(m1["supports_parallel_tool_calls"], false);
  EXPECT_EQ(m1["priority"], 99);
  EXPECT_EQ(m1["truncation_policy"], Json({{"mode", "bytes"}, {"limit", 10000}}));
  EXPECT_EQ(m1["experimental_supported_tools"], Json::array());
  EXPECT_EQ(m1["default_reasoning_summary"], "auto");
  EXPECT_EQ(m1["base_instructions"],
            "You are a coding agent. Be precise, safe, and helpful. Follow the user's instructions and use the "
            "tools available to you.");
  EXPECT_EQ(m1["supported_reasoning_levels"],
            Json::parse(R"([{"effort":"low","description":"low reasoning effort"},
                            {"effort":"High","description":"High reasoning effort"}])"));

  // a model missing from the catalogue: the twelve fixed members, text only, no levels
  const Json& absent = entries[2];
  EXPECT_EQ(absent.size(), 14u);
  EXPECT_EQ(absent["input_modalities"], Json::array({"text"}));
  EXPECT_EQ(absent["supported_reasoning_levels"], Json::array());

  catalogItem zero = testing::chatItem("z", 0);
  zero.DefaultEffort = "off";
  p.Catalog = {zero};
  Json z = catalogEntries({"z"}, p)[0];
  EXPECT_FALSE(z.contains("context_window"));
  EXPECT_FALSE(z.contains("max_context_window"));
  EXPECT_FALSE(z.contains("default_reasoning_level"));
}

TEST(Codex, ReasoningLevelNames) {
  for (const char* ok : {"none", "minimal", "low", "medium", "high", "xhigh", "max", "ultra", " HIGH "})
    EXPECT_TRUE(codexLevelAllowed(ok)) << ok;
  for (const char* no : {"off", "", "extreme", "hi gh"}) EXPECT_FALSE(codexLevelAllowed(no)) << no;
  EXPECT_EQ(codexReasoningLevels({"off", "auto"}), Json::array());
  EXPECT_EQ(codexReasoningLevels({" Max "}), Json::parse(R"([{"effort":" Max ","description":" Max  reasoning effort"}])"));
  catalogItem plain = testing::chatItem("x");
  EXPECT_EQ(codexModalities(plain), Json::array({"text"}));
  plain.SupportsImages = false;
  EXPECT_EQ(codexModalities(plain), Json::array({"text"}));
}

const std::string kUserConfig =
    "# Codex settings\n"
    "model = \"gpt-5-codex\"  # my favourite\n"
    "approval_policy = \"on-request\"\n"
    "\n"
    "[model_providers.azure]\n"
    "name = \"Azure\"\n"
    "base_url = \"https://example.openai.azure.com/openai\"\n"
    "env_key = \"AZURE_OPENAI_API_KEY\"\n"
    "\n"
    "[model_providers.velto]\n"
    "name = \"Velto (old)\"\n"
    "base_url = \"https://old.example/v1\"\n"
    "request_max_retries = 4\n"
    "# kept by hand\n"
    "\n"
    "[profiles.deep]\n"
    "model = \"o3\"\n"
    "model_reasoning_effort = \"high\"\n"
    "\n"
    "[mcp_servers.docs]\n"
    "command = \"npx\"\n"
    "args = [\"-y\", \"docs-mcp\"]\n";

TEST(Codex, UserConfigKeepsEveryLineTheWriterDoesNotOwn) {
  TempHome t;
  t.write(".codex/config.toml", kUserConfig);
  t.write(".codex/auth.json", R"({"tokens": {"id_token": "x"}, "last_refresh": "2025", "auth_mode": "chatgpt", "extra": 1})");
  auto files = buildCodex(t.home(), relayParams("m2"));
  ASSERT_TRUE(files) << files.error().message;
  const std::string config = files->at(t.path(".codex/config.toml"));
  EXPECT_EQ(config,
            "# Codex settings\n"
            "model = \"m2\"\n"
            "approval_policy = \"on-request\"\n"
            "\n"
            "model_provider = \"velto\"\n"
            "model_catalog_json = \"velto-model-catalog.json\"\n"
            "[model_providers.azure]\n"
            "name = \"Azure\"\n"
            "base_url = \"https://example.openai.azure.com/openai\"\n"
            "env_key = \"AZURE_OPENAI_API_KEY\"\n"
            "\n" +
                kProviderLines +
                "[profiles.deep]\n"
                "model = \"o3\"\n"
                "model_reasoning_effort = \"high\"\n"
                "\n"
                "[mcp_servers.docs]\n"
                "command = \"npx\"\n"
                "args = [\"-y\", \"docs-mcp\"]\n");
  toml::table parsed = parseTOML(config);
  EXPECT_EQ(parsed["model"].value<std::string>(), "m2");
  EXPECT_EQ(parsed["model_provider"].value<std::string>(), "velto");
  EXPECT_EQ(parsed["model_providers"]["velto"]["base_url"].value<std::string>(), "https://relay.example/v1");
  EXPECT_EQ(parsed["model_providers"]["velto"]["experimental_bearer_token"].value<std::string>(), "sk-test");
  EXPECT_FALSE(parsed["model_providers"]["velto"]["request_max_retries"]);
  EXPECT_EQ(parsed["model_providers"]["azure"]["env_key"].value<std::string>(), "AZURE_OPENAI_API_KEY");
  EXPECT_EQ(files->at(t.path(".codex/auth.json")),
            "{\n  \"OPENAI_API_KEY\": \"sk-test\",\n  \"auth_mode\": \"apikey\",\n  \"extra\": 1\n}\n");

  // the same write again gives the same text
  t.write(".codex/config.toml", config);
  auto again = buildCodex(t.home(), relayParams("m2"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at(t.path(".codex/config.toml")), config);
}

TEST(Codex, ModelIdWithAQuoteStaysTomlAndGoesAway) {
  TempHome t;
  t.write(".codex/config.toml", kUserConfig);
  const std::string odd = "vendor/\"odd\"\\id\n";
  auto first = buildCodex(t.home(), relayParams(odd, {odd, "m1"}));
  ASSERT_TRUE(first) << first.error().message;
  const std::string text = first->at(t.path(".codex/config.toml"));
  EXPECT_EQ(parseTOML(text)["model"].value<std::string>(), odd);

  t.write(".codex/config.toml", text);
  auto second = buildCodex(t.home(), relayParams("m1", {"m1"}));
  ASSERT_TRUE(second);
  const std::string next = second->at(t.path(".codex/config.toml"));
  EXPECT_EQ(parseTOML(next)["model"].value<std::string>(), "m1");
  EXPECT_EQ(next.find("odd"), std::string::npos) << next;
}

TEST(Codex, RefusesAWriteThatWouldBreakItsConfig) {
  TempHome t;
  const std::string inlineProvider =
      "model = \"gpt-5\"\nmodel_providers = { velto = { name = \"mine\", base_url = \"https://x/v1\" } }\n";
  const std::string path = t.write(".codex/config.toml", inlineProvider);
  auto files = buildCodex(t.home(), relayParams());
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().message.starts_with(path + " 改写后不是合法 TOML，已放弃写入：")) << files.error().message;

  // through the apply transaction: nothing is written and no backup is taken
  auto clients = allClients();
  auto codex = std::ranges::find(clients, std::string("codex"), &Client::ID);
  ASSERT_NE(codex, clients.end());
  EXPECT_FALSE(applyClient(*codex, relayParams()));
  EXPECT_EQ(t.read(".codex/config.toml"), inlineProvider);
  EXPECT_FALSE(std::filesystem::exists(t.path(".codex/auth.json")));
  EXPECT_FALSE(latestBackup("codex"));

  // valid TOML again, but model_provider would land inside the instructions string
  t.write(".codex/config.toml", "developer_instructions = \"\"\"\nBe brief.\n[style]\n\"\"\"\n");
  auto misplaced = buildCodex(t.home(), relayParams());
  ASSERT_FALSE(misplaced);
  EXPECT_EQ(misplaced.error().message, path + " 改写后读不回写入的 model_provider，已放弃写入");
}

TEST(Codex, BrokenAuthFileStopsTheWrite) {
  TempHome t;
  t.write(".codex/auth.json", "[1, 2]");
  auto files = buildCodex(t.home(), relayParams());
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().message.starts_with("Codex auth.json")) << files.error().message;
}

TEST(Codex, ManagedReadsTheTopLevelProvider) {
  testing::expectManaged(codexClient(), ".codex/config.toml", {
      {"model_provider = \"velto\"\n", true},
      {"model = \"x\"\n  model_provider = \"velto\"\n[a]\n", true},
      {"model_provider = 'velto'\n", false},
      {"model_provider = \"velto\" # relay\n", false},
      {"[profiles.x]\nmodel_provider = \"velto\"\n", false},
      {"model_provider = \"openai\"\n", false},
  });
}

TEST(Codex, HomeOverride) {
  TempHome t;
  const std::string elsewhere = t.path("elsewhere");
  ScopedEnv codexHomeVar("CODEX_HOME", "  " + elsewhere + " ");
  // ignored while the tool's own home override is set
  EXPECT_EQ(codexHome(t.home()), t.path(".codex"));
  EXPECT_EQ(codexClient().Paths(t.home()).front(), t.path(".codex/config.toml"));
  {
    ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
    EXPECT_EQ(codexHome(t.home()), elsewhere);
    EXPECT_EQ(codexClient().Paths(t.home()),
              (std::vector<std::string>{elsewhere + "/config.toml", elsewhere + "/auth.json",
                                        elsewhere + "/velto-model-catalog.json"}));
    t.write("elsewhere/config.toml", "model = \"old\"\n");
    auto files = buildCodex(t.home(), relayParams());
    ASSERT_TRUE(files);
    EXPECT_EQ(parseTOML(files->at(elsewhere + "/config.toml"))["model"].value<std::string>(), "m1");
    EXPECT_TRUE(files->contains(elsewhere + "/velto-model-catalog.json"));
  }
}

}  // namespace
}  // namespace velto
