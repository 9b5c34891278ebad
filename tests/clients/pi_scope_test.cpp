// How Pi picks its starting model from enabledModels, and what the check and
// the scan make of it, with and without other providers' credentials.
#include "clients/pi_scope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "clients/buddy_fixtures.hpp"
#include "clients/verdict.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::clientByID;
using testing::ScopedEnv;
using testing::TempHome;

const std::vector<piModel> kAvailable = {
    {"anthropic", "claude-sonnet-4-0", "Claude Sonnet 4"},
    {"anthropic", "claude-sonnet-4-5-20250929", "Claude Sonnet 4.5"},
    {"openai", "gpt-5", "GPT-5"},
    {"velto", "m1", "m1"},
    {"velto", "m2", "m2"},
};

std::vector<std::string> refs(const std::vector<piModel>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.Provider + "/" + m.ID);
  return out;
}

TEST(PiScope, PatternsSelectModelsAsPiDoes) {
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> scope;
  } cases[] = {
      {{"velto/*"}, {"velto/m1", "velto/m2"}},
      {{"claude-*"}, {"anthropic/claude-sonnet-4-0", "anthropic/claude-sonnet-4-5-20250929"}},
      {{"*/M2:high"}, {"velto/m2"}},
      {{"VELTO/m2"}, {"velto/m2"}},
      {{"m2:high"}, {"velto/m2"}},
      {{"m2:turbo"}, {"velto/m2"}},  // a bad thinking level is dropped
      {{"sonnet"}, {"anthropic/claude-sonnet-4-0"}},  // a part of an id: undated ids first
      {{"Sonnet 4.5"}, {"anthropic/claude-sonnet-4-5-20250929"}},  // a part of a name
      {{"m"}, {"velto/m2"}},  // several undated matches: the highest id
      {{"gemini"}, {}},
      {{"m1", "velto/*"}, {"velto/m1", "velto/m2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(refs(piScope(c.patterns, kAvailable)), c.scope) << c.patterns.front();
}

// A home with Pi written for the relay (default m1), and an installed Pi whose
// package lists two Anthropic models.
struct PiHome {
  TempHome t;
  ScopedEnv path{"PATH", t.path("bin")};
  ScopedEnv anthropic{"ANTHROPIC_API_KEY", std::nullopt};
  ScopedEnv oauth{"ANTHROPIC_OAUTH_TOKEN", std::nullopt};
  ScopedEnv openai{"OPENAI_API_KEY", std::nullopt};

  PiHome() {
    t.write(".pi/agent/models.json", R"({"providers": {"velto": {"api": "openai-completions", "apiKey": "sk-relay-0123456789",
        "baseUrl": "https://relay.example/v1", "models": [{"id": "m1"}, {"id": "m2"}]}}})");
    const std::string package = "opt/lib/node_modules/@mariozechner/";
    const std::string cli = t.write(package + "pi-coding-agent/dist/cli.js", "#!/usr/bin/env node\n");
    ::chmod(cli.c_str(), 0755);
    t.write(package + "pi-ai/dist/models.generated.js",
            "export const MODELS = {\n    \"anthropic\": {\n        \"claude-sonnet-4-0\": {\n"
            "            id: \"claude-sonnet-4-0\",\n            name: \"Claude Sonnet 4\",\n"
            "            api: \"anthropic-messages\",\n            provider: \"anthropic\",\n        },\n"
            "        \"claude-opus-4-7\": {\n            id: \"claude-opus-4-7\",\n"
            "            name: \"Claude Opus 4.7\",\n            provider: \"anthropic\",\n        },\n    },\n};\n");
    std::filesystem::create_directories(t.path("bin"));
    std::filesystem::create_symlink(cli, t.path("bin/pi"));
  }
  void enable(const std::string& patterns) {
    t.write(".pi/agent/settings.json",
            R"({"defaultProvider": "velto", "defaultModel": "m1", "enabledModels": )" + patterns + "}");
  }
};

TEST(PiScope, EnabledModelsWarnOnlyWhenPiWouldLeaveTheRelay) {
  struct Case {
    const char* patterns;
    const char* credentials;  // "env", "auth" or ""
    const char* model;        // what the check sends, or "" when it fails
    const char* warning;      // a part of the one warning, or ""
    const char* note;         // a part of the one note, or ""
  } cases[] = {
      {R"(["velto/*"])", "env", "m1", "", ""},
      {R"(["claude-*"])", "", "m1", "", "没有选中 Pi 能用的模型"},
      {R"(["claude-*"])", "env", "", "anthropic/claude-sonnet-4-0", ""},
      {R"(["opus"])", "auth", "", "anthropic/claude-opus-4-7", ""},
      {R"(["m2", "claude-*"])", "env", "m2", "", "会先用 velto/m2"},
      {R"(["claude-*", "m1"])", "env", "m1", "", ""},
      {R"(["anthropic/*"])", "", "m1", "", "没有选中"},
  };
  const Client pi = clientByID("pi");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " " + c.credentials);
    PiHome h;
    h.enable(c.patterns);
    std::optional<ScopedEnv> key;
    if (std::string(c.credentials) == "env") key.emplace("ANTHROPIC_API_KEY", "sk-ant-0123456789");
    if (std::string(c.credentials) == "auth")
      h.t.write(".pi/agent/auth.json", R"({"anthropic": {"type": "api_key", "key": "sk-ant-0123456789"}})");
    const clientVerdict v = verdictOf(pi, h.t.home());
    if (*c.model) {
      ASSERT_TRUE(v.Connection) << v.Connection.error().message;
      EXPECT_EQ(v.Connection->Model, c.model);
    } else {
      ASSERT_FALSE(v.Connection);
      EXPECT_NE(v.Connection.error().message.find("不走中转站"), std::string::npos) << v.Connection.error().message;
    }
    ASSERT_EQ(v.Remarks.Warnings.size(), *c.warning ? 1u : 0u);
    if (*c.warning) EXPECT_NE(v.Remarks.Warnings[0].find(c.warning), std::string::npos) << v.Remarks.Warnings[0];
    ASSERT_EQ(v.Remarks.Notes.size(), *c.note ? 1u : 0u);
    if (*c.note) EXPECT_NE(v.Remarks.Notes[0].find(c.note), std::string::npos) << v.Remarks.Notes[0];
  }
}

TEST(PiScope, WithoutPisOwnModelListTheOutcomeIsLeftOpen) {
  PiHome h;
  ScopedEnv nowhere("PATH", h.t.path("empty"));
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-0123456789");
  h.enable(R"(["claude-*"])");
  const clientVerdict v = verdictOf(clientByID("pi"), h.t.home());
  EXPECT_TRUE(v.Remarks.Warnings.empty());
  ASSERT_EQ(v.Remarks.Notes.size(), 1u);
  EXPECT_NE(v.Remarks.Notes[0].find("无法确定"), std::string::npos);
  // An auth.json key for the relay goes before models.json's.
  h.t.write(".pi/agent/auth.json", R"({"velto": {"type": "api_key", "key": "sk-stored-0123456789"}})");
  h.enable(R"(["velto/*"])");
  auto stored = verdictOf(clientByID("pi"), h.t.home()).Connection;
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->Key, "sk-stored-0123456789");
}

}  // namespace
}  // namespace velto
