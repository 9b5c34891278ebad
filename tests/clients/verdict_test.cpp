// The check's request per client under each override, sent to the relay
// stand-in: what it logs is what the client itself would send.
#include "clients/verdict.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/probe.hpp"
#include "clients/client_fixtures.hpp"
#include "support/relay_stub.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace velto::testing {
namespace {

constexpr const char* kKey = "sk-written-0123456789";
constexpr const char* kOther = "sk-other-9876543210";

// The machine's own variables of these clients, cleared.
struct CleanVariables {
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  CleanVariables() {
    for (const Client& c : allClients()) {
      for (const auto& o : c.Overrides) cleared.push_back(std::make_unique<ScopedEnv>(o.Name.c_str(), std::nullopt));
      for (const auto& name : c.Reads) cleared.push_back(std::make_unique<ScopedEnv>(name.c_str(), std::nullopt));
    }
  }
};

struct Case {
  const char* id;
  const char* what;
  std::string bashrc;                   // lines for ~/.bashrc ("$HOME" as the shell has it)
  std::function<void(const TempHome&)> more;  // further files
  // Expected: the bearer token and x-api-key the relay sees and the model, or
  // the check's message when nothing is sent.
  std::string bearer, apiKey, model, failure;
  const char* warning = "";  // a part of a warning, or ""
  const char* note = "";     // a part of a note, or ""
};

std::string exported(const std::string& name, const std::string& value) {
  return "export " + name + "=\"" + value + "\"\n";
}

void copyTree(const TempHome& t, const std::string& from, const std::string& to) {
  std::filesystem::copy(t.path(from), t.path(to), std::filesystem::copy_options::recursive);
}

std::vector<Case> cases(const std::string& home) {
  const std::string bearer = std::string("Bearer ") + kKey, other = std::string("Bearer ") + kOther;
  auto moved = [&](const char* client, const std::string& path, const char* variable) {
    return std::string(client) + " 会读 " + home + "/" + path + "（来自 " + variable +
           "，~/.bashrc 第 1 行），那里没有中转站的设置";
  };
  return {
      {"claude-code", "plain", "", {}, bearer, "", "m1", ""},
      {"claude-code", "key variable", exported("ANTHROPIC_API_KEY", kOther), {}, bearer, kOther, "m1", "", "",
       "x-api-key"},
      {"claude-code", "moved", exported("CLAUDE_CONFIG_DIR", "$HOME/alt"), {}, "", "", "",
       moved("Claude Code", "alt/settings.json", "CLAUDE_CONFIG_DIR"), "那里没有中转站的设置"},
      {"claude-code", "cloud", exported("CLAUDE_CODE_USE_BEDROCK", "1"), {}, "", "", "",
       "Claude Code 设置了 CLAUDE_CODE_USE_BEDROCK，会改走那家云服务，不走中转站", "改走那家云服务"},
      {"claude-code", "base under settings", exported("ANTHROPIC_BASE_URL", "http://127.0.0.1:9"), {}, bearer, "",
       "m1", "", "", "用那里的值"},
      {"codex", "moved", exported("CODEX_HOME", "$HOME/alt"), {}, "", "", "",
       moved("Codex", "alt/config.toml", "CODEX_HOME"), "那里没有中转站的设置"},
      {"codex", "moved with ours", exported("CODEX_HOME", "~/alt"),
       [](const TempHome& t) { copyTree(t, ".codex", "alt"); }, bearer, "", "m1", "", "", "那里也有中转站的设置"},
      {"opencode", "merged theme", exported("OPENCODE_CONFIG", "$HOME/theme.json"),
       [](const TempHome& t) { t.write("theme.json", R"({"theme": "tokyonight"})"); }, bearer, "", "m1", "", "",
       "没有改动中转站"},
      {"opencode", "merged model", exported("OPENCODE_CONFIG", "$HOME/model.json"),
       [](const TempHome& t) { t.write("model.json", R"({"model": "velto/m2"})"); }, bearer, "", "m2", "", "改了默认模型"},
      {"opencode", "merged key",
       exported("OPENCODE_CONFIG_CONTENT", R"({\"provider\":{\"velto\":{\"options\":{\"apiKey\":\")" +
                                               std::string(kOther) + R"(\"}}}})"),
       {}, other, "", "m1", "", "改了中转站的密钥"},
      {"opencode", "moved", exported("XDG_CONFIG_HOME", "$HOME/alt"), {}, "", "", "",
       moved("OpenCode", "alt/opencode/opencode.json", "XDG_CONFIG_HOME"), "那里没有中转站的设置"},
      {"openclaw", "moved file", exported("OPENCLAW_CONFIG_PATH", "~/alt/openclaw.json"), {}, "", "", "",
       moved("OpenClaw", "alt/openclaw.json", "OPENCLAW_CONFIG_PATH"), "那里没有中转站的设置"},
      {"openclaw", "moved state", exported("OPENCLAW_STATE_DIR", "$HOME/state"), {}, "", "", "",
       moved("OpenClaw", "state/openclaw.json", "OPENCLAW_STATE_DIR"), "那里没有中转站的设置"},
      {"qwen", "key variable", exported("VELTO_API_KEY", kOther), {}, other, "", "m1", "", "而不是写入 .env 的密钥"},
      {"qwen", "same key", exported("VELTO_API_KEY", kKey), {}, bearer, "", "m1", "", "", "和写入 .env 的密钥相同"},
      {"qwen", "moved", exported("QWEN_HOME", "$HOME/alt"), {}, "", "", "",
       moved("Qwen Code", "alt/settings.json", "QWEN_HOME"), "那里没有中转站的设置"},
      {"pi", "moved", exported("PI_CODING_AGENT_DIR", "~/alt"), {}, "", "", "",
       moved("Pi", "alt/models.json", "PI_CODING_AGENT_DIR"), "那里没有中转站的设置"},
  };
}

void expectOne(const std::vector<std::string>& texts, const char* part) {
  if (!*part) {
    EXPECT_TRUE(texts.empty()) << texts.front();
    return;
  }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(part), std::string::npos) << texts[0];
  EXPECT_EQ(texts[0].find(kOther), std::string::npos) << "a key shows: " << texts[0];
}

}  // namespace

TEST(Verdict, TheCheckSendsWhatTheClientWouldUnderEachOverride) {
  CleanVariables clean;
  RelayStub relay;
  relay.respond(200, "{}");
  const size_t count = cases("").size();
  for (size_t i = 0; i < count; ++i) {
    TempHome t;
    const Case c = cases(t.home())[i];  // with this home's paths in the messages
    SCOPED_TRACE(std::string(c.id) + ": " + c.what);
    Params p = richParams("m1", {"m1", "m2"});
    p.Base = relay.base();
    p.Key = kKey;
    ASSERT_EQ(applyError(c.id, p), "");
    t.write(".bashrc", c.bashrc);
    if (c.more) c.more(t);
    const clientVerdict v = verdictOf(clientByID(c.id), t.home());
    const int before = relay.requestCount();
    if (!c.failure.empty()) {
      ASSERT_FALSE(v.Connection) << "sent to " << v.Connection->Endpoint;
      EXPECT_EQ(v.Connection.error().message, c.failure);
    } else {
      ASSERT_TRUE(v.Connection) << v.Connection.error().message;
      const clientConnection& k = *v.Connection;
      const ProbeOutcome out = probeRelay({k.Protocol, k.Endpoint, k.Key, k.Model, k.APIKeyHeader, k.APIKeyBeside});
      EXPECT_TRUE(out.Ok) << out.Message;
      EXPECT_EQ(relay.requestCount(), before + 1);
      EXPECT_EQ(relay.lastHeader("Authorization"), c.bearer);
      EXPECT_EQ(relay.lastHeader("x-api-key"), c.apiKey);
      EXPECT_EQ(Json::parse(relay.lastBody())["model"], c.model);
    }
    expectOne(v.Remarks.Warnings, c.warning);
    expectOne(v.Remarks.Notes, c.note);
  }
}

}  // namespace velto::testing
