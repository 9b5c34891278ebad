// Each client's read-back connection after a real build and write: what the
// client itself will send, derived from the files on disk.
#include <gtest/gtest.h>

#include <map>

#include "clients/client.hpp"
#include "clients/client_fixtures.hpp"
#include "support/temp_home.hpp"

namespace velto::testing {
namespace {

constexpr const char* kBase = "https://relay.example";

struct Expected {
  const char* protocol;
  std::string base;
  std::string endpoint;
  bool apiKeyHeader = false;
};

Expected anthropic(bool apiKeyHeader = false) {
  return {"anthropic-messages", kBase, std::string(kBase) + "/v1/messages", apiKeyHeader};
}
Expected chat() { return {"openai-chat", std::string(kBase) + "/v1", std::string(kBase) + "/v1/chat/completions"}; }

Params connectionParams() {
  Params p = richParams("m1", {"m2", "m1", "pic"});
  p.Base = kBase;
  p.Key = "sk-connection-0123456789";
  return p;
}

Result<clientConnection> connectionOf(const std::string& id, const std::string& home) {
  Client c = clientByID(id);
  if (!c.Connection) return fail("no Connection");
  return c.Connection(home);
}

}  // namespace

TEST(Connection, EveryClientReadsBackWhatItsWriterWrote) {
  TempHome home;
  const std::map<std::string, Expected> expected = {
      {"claude-code", anthropic()},
      {"claude-desktop", anthropic()},
      {"codex", {"openai-responses", std::string(kBase) + "/v1", std::string(kBase) + "/v1/responses"}},
      {"opencode", chat()},
      {"openclaw", chat()},
      {"hermes", chat()},
      {"zcode", chat()},
      {"workbuddy", chat()},
      {"kimi", chat()},
      {"grok", chat()},
      {"antigravity", anthropic(true)},
      {"dsh", chat()},
      {"pi", chat()},
      {"minimax-code", chat()},
      {"qwen", chat()},
      {"codebuddy", chat()},
      {"chatbox", chat()},
      {"trae", chat()},
  };
  const Params p = connectionParams();
  for (const Client& client : allClients()) {
    SCOPED_TRACE(client.ID);
    auto want = expected.find(client.ID);
    if (want == expected.end()) {
      ADD_FAILURE() << "no expectation for " << client.ID;
      continue;
    }
    ASSERT_EQ(applyError(client.ID, p), "");
    ASSERT_TRUE(client.Connection);
    auto got = client.Connection(home.home());
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->Protocol, want->second.protocol);
    EXPECT_EQ(got->Base, want->second.base);
    EXPECT_EQ(got->Endpoint, want->second.endpoint);
    EXPECT_EQ(got->APIKeyHeader, want->second.apiKeyHeader);
    EXPECT_EQ(got->Key, p.Key);
    EXPECT_EQ(got->Model, "m1");
  }
}

TEST(Connection, FollowsTheFilesAsEditedByHand) {
  TempHome home;
  // Claude Code with only ANTHROPIC_API_KEY sends it as x-api-key.
  home.write(".claude/settings.json",
             R"({"env":{"ANTHROPIC_BASE_URL":"http://r.example/","ANTHROPIC_API_KEY":"sk-own","ANTHROPIC_MODEL":"m9"}})");
  auto claude = connectionOf("claude-code", home.home());
  ASSERT_TRUE(claude) << claude.error().message;
  EXPECT_EQ(claude->Endpoint, "http://r.example/v1/messages");
  EXPECT_EQ(claude->Key, "sk-own");
  EXPECT_EQ(claude->Model, "m9");
  EXPECT_TRUE(claude->APIKeyHeader);

  // A Codex provider switched to the chat wire protocol.
  home.write(".codex/config.toml", "model_provider = \"velto\"\nmodel = \"m2\"\n[model_providers.velto]\n"
                                   "base_url = \"http://r.example/v1\"\nwire_api = \"chat\"\n"
                                   "experimental_bearer_token = \"sk-c\"\n");
  auto codex = connectionOf("codex", home.home());
  ASSERT_TRUE(codex) << codex.error().message;
  EXPECT_EQ(codex->Protocol, "openai-chat");
  EXPECT_EQ(codex->Endpoint, "http://r.example/v1/chat/completions");

  struct Refusal {
    const char* id;
    std::string file;
    const char* text;
    const char* message;
  };
  const std::vector<Refusal> refusals = {
      {"pi", ".pi/agent/settings.json", R"({"defaultProvider":"anthropic","defaultModel":"m1"})",
       "Pi settings.json 的默认模型没有用中转站"},
      {"opencode", ".config/opencode/opencode.json", R"({"model":"anthropic/claude"})",
       "OpenCode opencode.json 的默认模型没有用中转站"},
      {"trae", inAppSupport("trae_cli/trae_cli.yaml"), "models: [{name: Velto · m1, open_ai: {model: m1}}]\n",
       "Trae CLI trae_cli.yaml 里没有中转站的地址"},
      {"grok", ".grok/config.toml", "[models\n", "Grok Build config.toml 读不出来或不是合法的 TOML"},
      {"chatbox", inAppSupport("xyz.chatboxapp.app/missing"), "", "Chatbox config.json 读不出来或不是合法的 JSON"},
  };
  for (const auto& r : refusals) {
    home.write(r.file, r.text);
    auto got = connectionOf(r.id, home.home());
    ASSERT_FALSE(got) << r.id;
    EXPECT_EQ(got.error().message, r.message);
  }
}

}  // namespace velto::testing
