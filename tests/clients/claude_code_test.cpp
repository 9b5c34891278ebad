/*
 * Checks how the claude-code row of the client table builds, locates, detects and inspects Claude
 * Code's settings file under a temporary home. Helpers find the row, make relay parameters whose
 * catalogue includes an image model, and parse the single file a build returns. Each test writes a
 * starting settings file, then builds or queries and compares keys. The cases cover a fresh file,
 * merging into the user's own keys and comments, malformed input, the fallback to claude.json, the
 * managed check, the output-token cap, and remarks about conflicting env settings.
 */
#include <gtest/gtest.h>

#include "clients/client.hpp"
#include "formats/json.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::TempHome;

namespace {

// Finds the row by ID in allClients(). Throwing instead of returning an empty Client makes a
// renamed row fail each test loudly.
Client claudeCode() {
  for (auto& c : allClients())
    if (c.ID == "claude-code") return c;
  throw std::runtime_error("no claude-code row");
}

Params params(const std::string& model = "claude-sonnet-4-5") {
  // Fields in order: relay URL, key, the client's model, the offered model list, the catalogue
  // (filled below) and an empty last field. Only gpt-image-1 gets a type, so it is the one
  // non-chat item.
  Params p{"https://relay.example", "sk-user", model, {"claude-sonnet-4-5", "gpt-image-1", "glm-4.6"}, {}, {}};
  catalogItem image;
  image.ID = "gpt-image-1";
  image.Type = "image";
  catalogItem sonnet, glm;
  sonnet.ID = "claude-sonnet-4-5";
  glm.ID = "glm-4.6";
  p.Catalog = {sonnet, image, glm};
  return p;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void, and this one returns Json.
Json built(const TempHome& t, const Params& p) {
  auto files = claudeCode().Build(t.home(), p);
  EXPECT_TRUE(files) << files.error().message;
  EXPECT_EQ(files->size(), 1u);
  return Json::parse(files->begin()->second);
}

}  // namespace

TEST(ClaudeCode, EmptyHomeGivesTheFullEnv) {
  TempHome t;
  auto files = claudeCode().Build(t.home(), params());
  ASSERT_TRUE(files);
  // With no settings file the target is .claude/settings.json. The expected text shows sorted
  // keys, a two-space indent and a trailing newline. Every model variable is set to the one chosen
  // model, and CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY is set to "1".
  EXPECT_EQ(files->begin()->first, t.path(".claude/settings.json"));
  EXPECT_EQ(files->begin()->second,
            "{\n  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-user\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"https://relay.example\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"1\",\n"
            "    \"CLAUDE_CODE_SUBAGENT_MODEL\": \"claude-sonnet-4-5\"\n"
            "  },\n  \"model\": \"claude-sonnet-4-5\"\n}\n");
}

TEST(ClaudeCode, KeepsTheUsersSettings) {
  TempHome t;
  // The input carries a comment, a stale ANTHROPIC_API_KEY and a subagent model the user chose.
  // The build keeps the unrelated keys and the user's subagent model, and drops the API key.
  t.write(".claude/settings.json", R"J({
    // my settings
    "permissions": {"allow": ["Bash(ls:*)"]},
    "env": {"HTTPS_PROXY": "http://proxy:8080", "ANTHROPIC_API_KEY": "sk-old",
            "CLAUDE_CODE_SUBAGENT_MODEL": "glm-4.6"},
    "statusLine": {"type": "command", "command": "x"}
  })J");
  Json first = built(t, params());
  EXPECT_EQ(first["permissions"]["allow"][0], "Bash(ls:*)");
  EXPECT_EQ(first["statusLine"]["command"], "x");
  EXPECT_EQ(first["env"]["HTTPS_PROXY"], "http://proxy:8080");
  EXPECT_FALSE(first["env"].contains("ANTHROPIC_API_KEY"));
  EXPECT_EQ(first["env"]["CLAUDE_CODE_SUBAGENT_MODEL"], "glm-4.6");
  // Writing the first result back and rebuilding with glm-4.6 shows that the subagent value is
  // kept again while model follows the new choice.
  t.write(".claude/settings.json", first.dump());
  Json second = built(t, params("glm-4.6"));
  EXPECT_EQ(second["env"]["CLAUDE_CODE_SUBAGENT_MODEL"], "glm-4.6");
  EXPECT_EQ(second["model"], "glm-4.6");
}

TEST(ClaudeCode, EdgeCases) {
  TempHome t;
  t.write(".claude/settings.json", R"({"env": "oops"})");
  Json replaced = built(t, params());
  // An env that is not an object is replaced whole. The 8 is the number of keys in the fresh env
  // shown in the first test.
  EXPECT_EQ(replaced["env"].size(), 8u);

  // An image model as this client's model: the first chat model leads.
  EXPECT_EQ(built(t, params("gpt-image-1"))["model"], "claude-sonnet-4-5");

  // The trailing comma inside the array makes the file unparseable. Build then returns an error
  // instead of a file, and the message begins with the file's label.
  t.write(".claude/settings.json", "{\"env\": [1,}");
  auto bad = claudeCode().Build(t.home(), params());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Claude Code settings.json 不是合法 JSON：")) << bad.error().message;
}

TEST(ClaudeCode, PathsFallBackToClaudeJson) {
  TempHome t;
  EXPECT_EQ(claudeCode().Paths(t.home()), std::vector<std::string>{t.path(".claude/settings.json")});
  // Once .claude/claude.json exists, Paths names it instead of settings.json, even though it holds
  // only {}. Build writes there too.
  t.write(".claude/claude.json", "{}");
  EXPECT_EQ(claudeCode().Paths(t.home()), std::vector<std::string>{t.path(".claude/claude.json")});
  auto files = claudeCode().Build(t.home(), params());
  EXPECT_EQ(files->begin()->first, t.path(".claude/claude.json"));
}

TEST(ClaudeCode, DetectAndManaged) {
  TempHome t;
  // Pointing PATH at a missing directory keeps an installed claude program from counting as
  // evidence, so only the .claude folder decides.
  velto::testing::ScopedEnv path("PATH", "/nonexistent");
  EXPECT_TRUE(claudeCode().Detect(t.home()).empty());
  t.write(".claude/x", "");
  EXPECT_EQ(claudeCode().Detect(t.home()), std::vector<std::string>{t.path(".claude")});
  struct Case { std::string file; bool managed; };
  // Only the first row counts as managed. The other rows read as not managed: the official API
  // URL, an empty string, a number, a non-object env and unparseable text.
  const Case cases[] = {
      {R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.example"}})", true},
      {R"({"env":{"ANTHROPIC_BASE_URL":"https://api.anthropic.com"}})", false},
      {R"({"env":{"ANTHROPIC_BASE_URL":""}})", false},
      {R"({"env":{"ANTHROPIC_BASE_URL":5}})", false},
      {R"({"env":"x"})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    t.write(".claude/settings.json", c.file);
    EXPECT_EQ(claudeCode().Managed(t.home()), c.managed) << c.file;
  }
}

// small: the relay caps its output at 8192 tokens; big: no cap stated; "other"
// the model of an earlier write, capped at 16000.
Params cappedParams(const std::string& model) {
  // Only small and big are offered. other sits in the catalogue so that the cap of a model named
  // by an earlier write can still be looked up.
  Params p{"https://relay.example", "sk-user", model, {"small", "big"}, {}, {}};
  catalogItem small, big, other;
  small.ID = "small";
  small.MaxOutputTokens = 8192;
  big.ID = "big";
  other.ID = "other";
  other.MaxOutputTokens = 16000;
  p.Catalog = {small, big, other};
  return p;
}

TEST(ClaudeCode, OutputTokensFollowTheModelsCapAndKeepTheUsersOwnValue) {
  const char* kVar = "CLAUDE_CODE_MAX_OUTPUT_TOKENS";
  struct Case {
    std::string earlierModel;  // ANTHROPIC_MODEL in the file before the write
    std::optional<std::string> before;
    std::string model;
    std::optional<std::string> after;
  };
  // The value counts as ours when it equals the cap of the file's earlier ANTHROPIC_MODEL. If it
  // is ours, it follows the new model's cap, or is removed when the new model has none. A user
  // value is kept unless it fails to parse or exceeds the new cap. Trace with earlier model other
  // (cap 16000): a value of 16000 is ours, so moving to small writes 8192. A value of 4000 is the
  // user's and stays. 50000 is above 8192 and "lots" does not parse, so both become 8192.
  const Case cases[] = {
      {"", std::nullopt, "small", "8192"},   // capped below the default: written
      {"", std::nullopt, "big", std::nullopt},
      {"small", "8192", "big", std::nullopt},  // ours, and the new model has no cap: removed
      {"other", "16000", "small", "8192"},     // ours for the earlier model: follows the new one
      {"other", "4000", "small", "4000"},      // the user's lower value stays
      {"other", "50000", "small", "8192"},     // above the cap: the relay would refuse it
      {"other", "lots", "small", "8192"},
      {"small", "6000", "big", "6000"},        // not ours: left alone
  };
  for (const auto& c : cases) {
    TempHome t;
    Json env = Json::object();
    if (!c.earlierModel.empty()) env["ANTHROPIC_MODEL"] = c.earlierModel;
    if (c.before) env[kVar] = *c.before;
    // Each row gets a fresh home whose settings hold only the env built from that row.
    t.write(".claude/settings.json", Json({{"env", env}}).dump());
    Json out = built(t, cappedParams(c.model))["env"];
    // value(kVar, Json()) yields null for a missing key, so a missing key fails the comparison
    // instead of throwing.
    if (c.after) EXPECT_EQ(out.value(kVar, Json()), *c.after) << c.earlierModel << " " << c.model;
    else EXPECT_FALSE(out.contains(kVar)) << c.earlierModel << " " << c.model;
  }
}

TEST(ClaudeCode, RemarksNameTheSettingsThatBypassTheRelayOrGoAlongWithIt) {
  TempHome t;
  // The relay's base URL marks the file as set up for the relay, next to Bedrock switched on,
  // Vertex at "0" and another API key.
  t.write(".claude/settings.json",
          R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.example","ANTHROPIC_API_KEY":"sk-other",
                     "CLAUDE_CODE_USE_BEDROCK":"1","CLAUDE_CODE_USE_VERTEX":"0"}})");
  const auto remarks = claudeCode().Remarks(t.home());
  // Exactly one warning, naming Bedrock; the Vertex flag at "0" draws no warning.
  ASSERT_EQ(remarks.Warnings.size(), 1u);
  EXPECT_NE(remarks.Warnings[0].find("CLAUDE_CODE_USE_BEDROCK"), std::string::npos);
  // Sent beside the written key: the relay, and so the check, decides.
  ASSERT_EQ(remarks.Notes.size(), 1u);
  EXPECT_NE(remarks.Notes[0].find("ANTHROPIC_API_KEY"), std::string::npos);
  // No remark may quote the other key's value.
  for (const auto& w : remarks.Warnings) EXPECT_EQ(w.find("sk-other"), std::string::npos);
  for (const auto& n : remarks.Notes) EXPECT_EQ(n.find("sk-other"), std::string::npos);

  // Without the relay's base URL in the file, the same key yields no remarks at all.
  t.write(".claude/settings.json", R"({"env":{"ANTHROPIC_API_KEY":"sk-other"}})");  // not written by us
  const auto none = claudeCode().Remarks(t.home());
  EXPECT_TRUE(none.Warnings.empty());
  EXPECT_TRUE(none.Notes.empty());
}
