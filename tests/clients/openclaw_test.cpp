#include "clients/openclaw.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "clients/client_fixtures.hpp"
#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "support/scoped_env.hpp"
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

const std::string kConfig = ".openclaw/openclaw.json";

const Json kM1 = Json::parse(R"({"contextWindow": 200000, "id": "m1", "input": ["text", "image"],
                                 "maxTokens": 32000, "name": "m1", "reasoning": true})");
const Json kM2 = Json::parse(R"({"contextWindow": 128000, "id": "m2", "input": ["text"],
                                 "maxTokens": 8192, "name": "m2", "reasoning": false})");

TEST(OpenClaw, EmptyHomeGetsTheTypicalFile) {
  TempHome t;
  auto files = buildOpenClaw(t.home(), richParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  const std::string text = builtText(files, t.path(kConfig));
  Json want = {
      {"agents", {{"defaults", {{"model", {{"primary", "velto/m1"}}},
                                {"models", {{"velto/m1", Json::object()}, {"velto/m2", Json::object()}}}}}}},
      {"models",
       {{"mode", "merge"},
        {"providers",
         {{"velto",
           {{"api", "openai-completions"},
            {"apiKey", "sk-test"},
            {"baseUrl", "https://relay.example/v1"},
            {"models", {kM1, kM2}}}}}}}}};
  EXPECT_EQ(parseWritten(text), want);
  EXPECT_EQ(text, renderJSON(want));
}

TEST(OpenClaw, ModelEntries) {
  Params p = richParams();
  struct Case {
    std::function<void(catalogItem&)> change;
    const char* want;
  } cases[] = {
      {[](catalogItem& i) { i.ContextLength.reset(); },
       R"({"id": "m2", "name": "m2", "input": ["text"], "maxTokens": 8192, "reasoning": false})"},
      {[](catalogItem& i) { i.MaxOutAvailable = 0; i.MaxOutputTokens = 0; i.SupportsReasoning.reset(); },
       R"({"id": "m2", "name": "m2", "input": ["text"], "contextWindow": 128000})"},
      {[](catalogItem& i) { i.SupportsImages = true; i.SupportsVideo = true; i.MaxOutAvailable.reset(); },
       R"({"id": "m2", "name": "m2", "input": ["text", "image"], "contextWindow": 128000, "maxTokens": 4096,
           "reasoning": false})"},
  };
  const catalogItem original = p.Catalog[1];
  for (const auto& c : cases) {
    p.Catalog[1] = original;
    c.change(p.Catalog[1]);
    EXPECT_EQ(openclawModelEntry("m2", p), Json::parse(c.want)) << c.want;
  }
  EXPECT_EQ(openclawModelEntry("absent", p), Json({{"id", "absent"}, {"name", "absent"}}));
}

const std::string kUserFile = R"(// OpenClaw
{
  "gateway": {"port": 18789, "auth": {"token": "t0k"}},
  "models": {
    "mode": "replace",
    "providers": {
      "ollama": {"baseUrl": "http://127.0.0.1:11434/v1", "api": "openai-completions", "models": [{"id": "qwen3"}]},
      "velto": {"baseUrl": "https://old/v1", "headers": {"X-Org": "me"}, "models": [{"id": "gone"}]}
    }
  },
  "agents": {
    "defaults": {
      "workspace": "~/work", /* the fallbacks matter */
      "model": {"primary": "ollama/qwen3", "fallbacks": ["ollama/qwen3"]},
      "models": {"ollama/qwen3": {"alias": "q"}, "velto/gone": {"alias": "g"}, "velto/m1": {"alias": "one"}}
    },
    "list": [{"id": "main"}]
  },
  "channels": {"telegram": {"enabled": true}}
})";

TEST(OpenClaw, RewriteKeepsTheUsersContent) {
  TempHome t;
  t.write(kConfig, kUserFile);
  ASSERT_EQ(applyError("openclaw", richParams("m2", {"m1", "m2", "pic"})), "");
  const std::string text = t.read(kConfig);
  const std::string comments = "// OpenClaw\n\n/* the fallbacks matter */\n";
  ASSERT_TRUE(text.starts_with(comments)) << text;
  Json want = *parseJSONObject(kUserFile, "old");
  Json& velto = want["models"]["providers"]["velto"];
  velto["baseUrl"] = "https://relay.example/v1";
  velto["apiKey"] = "sk-test";
  velto["api"] = "openai-completions";
  velto["models"] = {kM2, kM1};
  want["agents"]["defaults"]["model"]["primary"] = "velto/m2";
  want["agents"]["defaults"]["models"] = Json::parse(R"({"ollama/qwen3": {"alias": "q"}, "velto/m1": {}, "velto/m2": {}})");
  EXPECT_EQ(parseWritten(text.substr(comments.size())), want);

  ASSERT_EQ(applyError("openclaw", richParams("m2", {"m1", "m2", "pic"})), "");
  EXPECT_EQ(t.read(kConfig), text);
}

TEST(OpenClaw, OddShapesAreReplaced) {
  struct Case {
    const char* file;
    const char* pointer;
    Json want;
  } cases[] = {
      {R"({"models": "x"})", "/models",
       Json::parse(R"({"mode": "merge", "providers": {"velto": {"api": "openai-completions", "apiKey": "sk-test",
                       "baseUrl": "https://relay.example/v1", "models": [{"id": "m1", "input": ["text"], "name": "m1"}]}}})")},
      {R"({"models": {"mode": null}})", "/models/mode", nullptr},
      {R"({"agents": {"defaults": {"model": "ollama/x", "models": [1]}}})", "/agents/defaults",
       Json::parse(R"({"model": {"primary": "velto/m1"}, "models": {"velto/m1": {}}})")},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kConfig, c.file);
    Params p = richParams("m1", {"m1"});
    p.Catalog = {catalogItem{}};
    p.Catalog[0].ID = "m1";
    Json root = builtFile(buildOpenClaw(t.home(), p), t.path(kConfig));
    EXPECT_EQ(root[Json::json_pointer(c.pointer)], c.want) << c.file;
  }
}

TEST(OpenClaw, BrokenFileIsRefused) {
  for (const char* bad : {"{\"models\": {},}", "[]", "true", "/* open"}) {
    TempHome t;
    t.write(kConfig, bad);
    auto files = buildOpenClaw(t.home(), richParams());
    ASSERT_FALSE(files) << bad;
    EXPECT_TRUE(files.error().message.starts_with("OpenClaw openclaw.json 不是合法 JSON：")) << files.error().message;
    EXPECT_EQ(applyError("openclaw", richParams()), files.error().message);
    EXPECT_EQ(t.read(kConfig), bad);
    EXPECT_FALSE(latestBackup("openclaw"));
  }
}

TEST(OpenClaw, LocationDetectAndManaged) {
  TempHome t;
  ScopedEnv noPath("PATH", "/nonexistent");
  const Client client = openclawClient();
  EXPECT_EQ(client.Paths(t.home()), std::vector<std::string>{t.path(kConfig)});
  EXPECT_TRUE(client.Detect(t.home()).empty());
  EXPECT_FALSE(client.Managed(t.home()));
  ASSERT_EQ(applyError("openclaw", richParams()), "");
  EXPECT_EQ(client.Detect(t.home()), std::vector<std::string>{t.path(".openclaw")});
  EXPECT_TRUE(client.Managed(t.home()));
  struct Case {
    const char* file;
    bool managed;
  } cases[] = {
      {R"({"models": {"providers": {"velto": "anything"}}})", true},
      {"/* c */ {\"models\": {\"providers\": {\"velto\": {}}}}", true},
      {R"({"models": {"providers": {"velto": null}}})", false},
      {R"({"agents": {"defaults": {"model": {"primary": "velto/m1"}}}})", false},
      {"{\"models\": {\"providers\": {\"velto\": {}}}", false},
  };
  for (const auto& c : cases) {
    t.write(kConfig, c.file);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.file;
  }
}

TEST(OpenClaw, AModelPolicyThatLeavesOutTheRelayGainsItsProvider) {
  struct Case {
    Json allow, after;
  } cases[] = {
      {{"deepseek/*"}, {"deepseek/*", "velto/*"}},
      {{"anthropic/claude-sonnet-4-5", "velto/m1"}, {"anthropic/claude-sonnet-4-5", "velto/m1", "velto/*"}},
      {{"velto/m2"}, {"velto/m2"}},
      {{" VELTO/* "}, {" VELTO/* "}},
      {Json::array(), Json::array()},  // an empty list allows every model
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kConfig, Json({{"agents", {{"defaults", {{"modelPolicy", {{"allow", c.allow}}}}}}}}).dump());
    Json out = builtFile(buildOpenClaw(t.home(), richParams("m2", {"m1", "m2"})), t.path(kConfig));
    EXPECT_EQ(out["agents"]["defaults"]["modelPolicy"]["allow"], c.after) << c.allow.dump();
  }

  TempHome t;
  t.write(kConfig, R"({"models": {"providers": {"velto": {}}}, "agents": {"defaults": {
      "model": {"primary": "velto/m1"}, "modelPolicy": {"allow": ["fast"]},
      "models": {"velto/m1": {"alias": "fast"}}}}})");
  Client openclaw = testing::clientByID("openclaw");
  EXPECT_TRUE(openclaw.Remarks(t.home()).Warnings.empty());  // the alias names the relay model
  EXPECT_TRUE(openclaw.Remarks(t.home()).Notes.empty());
}

// OpenClaw keeps a configured default that a list of exact models leaves out;
// with a wildcard it starts on a model the list allows: another provider's
// when it has credentials, else it goes back to the default, or stops when it
// knows no model the list allows.
TEST(OpenClaw, TheAllowListWarnsOnlyWhenOpenClawLeavesTheDefault) {
  struct Case {
    Json allow;
    bool credentials;
    const char* warning;  // a part of the one warning, or ""
    const char* note;     // a part of the one note, or ""
  } cases[] = {
      {{"deepseek/*"}, false, "会报错而不启动", ""},
      {{"anthropic/*"}, false, "", "便退回默认模型 velto/m1"},
      {{"anthropic/*", "deepseek/*"}, true, "会改用名单允许的那家模型", ""},
      {{"anthropic/claude-sonnet-4-5"}, true, "", "仍用配置的默认模型"},
      {{"m1"}, true, "", ""},  // a bare id of the relay's model
      {{"velto/*"}, true, "", ""},
      {Json::array(), true, "", ""},
  };
  const Client openclaw = testing::clientByID("openclaw");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allow.dump());
    TempHome t;
    // An installed OpenClaw whose plugins know Anthropic's models.
    const std::string entry = t.write("opt/openclaw/openclaw.mjs", "");
    ::chmod(entry.c_str(), 0755);
    t.write("opt/openclaw/dist/extensions/anthropic/openclaw.plugin.json", R"({"providers": ["anthropic"]})");
    std::filesystem::create_directories(t.path("bin"));
    std::filesystem::create_symlink(entry, t.path("bin/openclaw"));
    testing::ScopedEnv path("PATH", t.path("bin"));
    testing::ScopedEnv key("ANTHROPIC_API_KEY", c.credentials ? std::optional<std::string>("sk-ant-0123456789") : std::nullopt);
    t.write(kConfig, Json({{"models", {{"providers", {{"velto", Json::object()}}}}},
                           {"agents", {{"defaults", {{"model", {{"primary", "velto/m1"}}},
                                                     {"modelPolicy", {{"allow", c.allow}}}}}}}})
                         .dump());
    const auto remarks = openclaw.Remarks(t.home());
    ASSERT_EQ(remarks.Warnings.size(), *c.warning ? 1u : 0u);
    if (*c.warning) EXPECT_NE(remarks.Warnings[0].find(c.warning), std::string::npos) << remarks.Warnings[0];
    ASSERT_EQ(remarks.Notes.size(), *c.note ? 1u : 0u);
    if (*c.note) EXPECT_NE(remarks.Notes[0].find(c.note), std::string::npos) << remarks.Notes[0];
  }
}

}  // namespace
}  // namespace velto
