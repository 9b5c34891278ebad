#include "clients/opencode.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/client_fixtures.hpp"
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

const std::string kConfig = ".config/opencode/opencode.json";

const Json kM1 = Json::parse(R"({"attachment": true, "limit": {"context": 200000, "output": 32000},
    "modalities": {"input": ["text", "image"], "output": ["text"]}, "name": "m1", "reasoning": true, "tool_call": true})");
const Json kM2 = Json::parse(R"({"limit": {"context": 128000, "output": 8192},
    "modalities": {"input": ["text"], "output": ["text"]}, "name": "m2", "reasoning": false, "tool_call": true})");

TEST(OpenCode, EmptyHomeGetsTheTypicalFile) {
  TempHome t;
  auto files = buildOpenCode(t.home(), richParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  const std::string text = builtText(files, t.path(kConfig));
  Json want = {{"$schema", "https://opencode.ai/config.json"},
               {"model", "velto/m1"},
               {"provider",
                {{"velto",
                  {{"models", {{"m1", kM1}, {"m2", kM2}}},
                   {"name", "Velto"},
                   {"npm", "@ai-sdk/openai-compatible"},
                   {"options", {{"apiKey", "sk-test"}, {"baseURL", "https://relay.example/v1"}}}}}}}};
  EXPECT_EQ(parseWritten(text), want);
  EXPECT_EQ(text, renderJSON(want));
  // an image model as the client's own model: the first text model leads
  EXPECT_EQ(builtFile(buildOpenCode(t.home(), richParams("pic")), t.path(kConfig))["model"], "velto/m1");
}

TEST(OpenCode, ModelEntries) {
  Params p = richParams();
  catalogItem& m2 = p.Catalog[1];
  struct Case {
    std::function<void(catalogItem&)> change;
    std::string want;
  } cases[] = {
      {[](catalogItem&) {}, kM2.dump()},
      {[](catalogItem& i) { i.MaxAllowedSize = 100000; },
       R"({"limit": {"context": 128000, "output": 8192, "input": 100000},
           "modalities": {"input": ["text"], "output": ["text"]}, "name": "m2", "reasoning": false, "tool_call": true})"},
      {[](catalogItem& i) { i.MaxOutputTokens.reset(); i.MaxOutAvailable.reset(); i.MaxAllowedSize = 5; },
       R"({"modalities": {"input": ["text"], "output": ["text"]}, "name": "m2", "reasoning": false, "tool_call": true})"},
      {[](catalogItem& i) { i.ContextLength = 0; },
       R"({"modalities": {"input": ["text"], "output": ["text"]}, "name": "m2", "reasoning": false, "tool_call": true})"},
      {[](catalogItem& i) { i.SupportsImages = true; i.SupportsVideo = true; i.SupportsReasoning.reset();
                            i.SupportsToolCall = false; i.ContextLength.reset(); },
       R"({"attachment": true, "modalities": {"input": ["text", "image", "video"], "output": ["text"]},
           "name": "m2", "tool_call": false})"},
  };
  const catalogItem original = m2;
  for (const auto& c : cases) {
    m2 = original;
    c.change(m2);
    EXPECT_EQ(opencodeModelEntry("m2", p), Json::parse(c.want)) << c.want;
  }
  EXPECT_EQ(opencodeModelEntry("absent", p), Json({{"name", "absent"}}));
}

const std::string kUserFile = R"(// OpenCode settings
{
  "$schema": 42,
  "theme": "tokyonight",
  "model": "anthropic/claude-sonnet-4-5",
  "small_model": "anthropic/claude-haiku-4-5",
  /* providers I use */
  "provider": {
    "anthropic": {"options": {"apiKey": "sk-ant"}},
    "velto": {
      "name": "old", "npm": "old-pkg", "headers": {"X-Trace": "1"},
      "options": {"baseURL": "https://old/v1", "apiKey": "sk-old", "timeout": 600000},
      "models": {"gone": {"name": "gone", "extra": 1}, "m1": {"name": "m1", "custom": true}}
    }
  },
  "mcp": {"docs": {"type": "remote", "url": "https://docs.example/mcp?a=1&b=2"}},
  "agent": {"build": {"model": "velto/old"}}
})";

TEST(OpenCode, RewriteKeepsTheUsersContent) {
  TempHome t;
  t.write(kConfig, kUserFile);
  ASSERT_EQ(applyError("opencode", richParams("m2", {"m1", "m2"})), "");
  const std::string text = t.read(kConfig);
  const std::string comments = "// OpenCode settings\n\n/* providers I use */\n";
  ASSERT_TRUE(text.starts_with(comments)) << text;
  Json root = parseWritten(text.substr(comments.size()));
  Json want = *parseJSONObject(kUserFile, "old");
  want["model"] = "velto/m2";
  Json& velto = want["provider"]["velto"];
  velto["name"] = "Velto";
  velto["npm"] = "@ai-sdk/openai-compatible";
  velto["options"]["baseURL"] = "https://relay.example/v1";
  velto["options"]["apiKey"] = "sk-test";
  velto["models"] = {{"m2", kM2}, {"m1", kM1}};
  EXPECT_EQ(root, want);
  EXPECT_NE(text.find("https://docs.example/mcp?a=1\\u0026b=2"), std::string::npos);

  // the same write again gives the same file: the comments do not pile up
  ASSERT_EQ(applyError("opencode", richParams("m2", {"m1", "m2"})), "");
  EXPECT_EQ(t.read(kConfig), text);
  // fewer models: only those remain
  ASSERT_EQ(applyError("opencode", richParams("m1", {"m1"})), "");
  EXPECT_EQ(parseWritten(t.read(kConfig).substr(comments.size()))["provider"]["velto"]["models"], Json({{"m1", kM1}}));
}

TEST(OpenCode, OddShapesAreReplaced) {
  struct Case {
    const char* file;
    const char* pointer;
    Json want;
    size_t providers;
  } cases[] = {
      {R"({"provider": "x"})", "/provider/velto/name", "Velto", 1},
      {R"({"provider": {"velto": [1], "other": {}}})", "/provider/other", Json::object(), 2},
      {R"({"provider": {"velto": {"options": "x"}}})", "/provider/velto/options",
       {{"apiKey", "sk-test"}, {"baseURL", "https://relay.example/v1"}}, 1},
      {R"({"$schema": "https://example.com/schema.json"})", "/$schema", "https://example.com/schema.json", 1},
      {R"({"$schema": null})", "/$schema", nullptr, 1},
      {"null", "/$schema", "https://opencode.ai/config.json", 1},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kConfig, c.file);
    Json root = builtFile(buildOpenCode(t.home(), richParams()), t.path(kConfig));
    EXPECT_EQ(root[Json::json_pointer(c.pointer)], c.want) << c.file;
    EXPECT_EQ(root["provider"].size(), c.providers) << c.file;
    EXPECT_EQ(root["provider"]["velto"]["npm"], "@ai-sdk/openai-compatible") << c.file;
  }
}

TEST(OpenCode, BrokenFileIsRefused) {
  for (const char* bad : {"{\"model\": \"x\",}", "[1]", "\"text\"", "// just a comment"}) {
    TempHome t;
    t.write(kConfig, bad);
    auto files = buildOpenCode(t.home(), richParams());
    ASSERT_FALSE(files) << bad;
    EXPECT_TRUE(files.error().message.starts_with("OpenCode opencode.json 不是合法 JSON：")) << files.error().message;
    EXPECT_EQ(applyError("opencode", richParams()), files.error().message);
    EXPECT_EQ(t.read(kConfig), bad);
    EXPECT_FALSE(latestBackup("opencode"));
  }
}

TEST(OpenCode, ConfigLocation) {
  TempHome t;
  const std::string dir = t.path(".config/opencode/");
  EXPECT_EQ(xdgConfig(t.home()), t.path(".config"));
  EXPECT_EQ(opencodeConfigPath(t.home()), dir + "opencode.json");
  t.write(".config/opencode/opencode.jsonc", "{}");
  EXPECT_EQ(opencodeConfigPath(t.home()), dir + "opencode.jsonc");
  EXPECT_EQ(opencodeClient().Paths(t.home()), std::vector<std::string>{dir + "opencode.jsonc"});
  EXPECT_TRUE(buildOpenCode(t.home(), richParams())->contains(dir + "opencode.jsonc"));
  t.write(".config/opencode/opencode.json", "{}");
  EXPECT_EQ(opencodeConfigPath(t.home()), dir + "opencode.json");

  const std::string custom = t.path("elsewhere/oc.json");
  const std::string xdg = t.path("xdg");
  struct Case {
    std::optional<std::string> opencodeConfig, xdgHome;
    std::string unlocked;  // the path once VELTO_ONBOARD_HOME is unset
  } cases[] = {
      {"  " + custom + " ", std::nullopt, custom},
      {custom, xdg, custom},
      {"   ", xdg, xdg + "/opencode/opencode.json"},
      {std::nullopt, "relative/xdg", dir + "opencode.json"},
      {std::nullopt, std::nullopt, dir + "opencode.json"},
  };
  for (const auto& c : cases) {
    ScopedEnv config("OPENCODE_CONFIG", c.opencodeConfig);
    ScopedEnv xdgVar("XDG_CONFIG_HOME", c.xdgHome);
    EXPECT_EQ(opencodeConfigPath(t.home()), dir + "opencode.json");  // ignored under the home override
    ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
    EXPECT_EQ(opencodeConfigPath(t.home()), c.unlocked);
  }
  ScopedEnv config("OPENCODE_CONFIG", custom);
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  ScopedEnv noPath("PATH", "/nonexistent");
  EXPECT_TRUE(opencodeClient().Detect(t.home()).empty());
  t.write("elsewhere/other.txt", "");
  EXPECT_EQ(opencodeClient().Detect(t.home()), std::vector<std::string>{t.path("elsewhere")});
  EXPECT_TRUE(buildOpenCode(t.home(), richParams())->contains(custom));
}

TEST(OpenCode, Managed) {
  TempHome t;
  const Client client = opencodeClient();
  EXPECT_FALSE(client.Managed(t.home()));
  ASSERT_EQ(applyError("opencode", richParams()), "");
  EXPECT_TRUE(client.Managed(t.home()));
  struct Case {
    const char* file;
    bool managed;
  } cases[] = {
      {R"({"provider": {"velto": {"options": {"baseURL": "https://elsewhere/v1"}}}})", true},
      {"// comment\n{\"provider\": {\"velto\": 1}}", true},
      {R"({"provider": {"velto": null}})", false},
      {R"({"provider": {"other": {}}, "model": "velto/m1"})", false},
      {R"({"provider": {"velto": {}},})", false},
  };
  for (const auto& c : cases) {
    t.write(kConfig, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }
}

}  // namespace
}  // namespace velto
