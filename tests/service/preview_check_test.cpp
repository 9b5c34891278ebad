// The dry run and the check through real HTTP requests, with the relay
// stand-in and real files in a temporary home.
#include <gtest/gtest.h>
#include <httplib.h>


#include "formats/json.hpp"
#include "support/api_reply.hpp"
#include "support/local_api.hpp"

using namespace velto;
using velto::testing::closedPort;
using velto::testing::expectError;
using velto::testing::listing;
using velto::testing::LocalApi;
using velto::testing::slurp;

namespace {

// The relay's model list offers two models, so a check can switch between them.
const char* kCatalog = R"({"data":[{"id":"claude-sonnet-4-5"},{"id":"glm-4.6"}]})";
// Both keys end in distinct last four characters, so masked forms such as "sk-…6789" and
// "sk-…aaaa" can be told apart in the diffs.
const std::string kKey = "sk-user-0123456789";
const std::string kOldKey = "sk-old-00000000aaaa";

// Every item in applyBody asks for glm-4.6. The default key is kKey, and a second key can be
// passed to set up an older write.
struct Api : LocalApi {
  Api() : LocalApi(kCatalog) {}
  std::string applyBody(const std::vector<std::string>& ids, bool dryRun, const std::string& key = kKey) const {
    Json items = Json::array();
    for (const auto& id : ids) items.push_back({{"id", id}, {"model", "glm-4.6"}});
    Json body = {{"base", relay.base()}, {"key", key}, {"models", {"glm-4.6", "claude-sonnet-4-5"}},
                 {"items", items}, {"dryRun", dryRun}};
    return body.dump();
  }
  // A missing or non-200 reply records a failure and returns null, so later indexing yields null
  // values instead of crashing. Every good reply is also checked so that neither full key appears
  // in it.
  Json call(const std::string& path, const std::string& body) const {
    auto r = post(path, body);
    if (!r || r->status != 200) {
      ADD_FAILURE() << path << ": " << (r ? std::to_string(r->status) + " " + r->body : "no reply");
      return nullptr;
    }
    EXPECT_EQ(r->body.find(kKey), std::string::npos) << "key leaked: " << r->body;
    EXPECT_EQ(r->body.find(kOldKey), std::string::npos) << "old key leaked: " << r->body;
    return Json::parse(r->body);
  }
  Json check(const std::string& id) const { return call("/api/check", Json{{"id", id}}.dump()); }
};

}  // namespace

// A dry run must leave the home listing unchanged. An unknown id gets its own error entry while
// the known clients are still previewed. The existing settings file has no trailing newline, so
// its removed line carries the unified-diff marker for that. New codex files are diffed against
// /dev/null and listed in sorted path order. A later rekey shows both masked keys. When old and
// new keys mask alike, the old one is tagged so the line still reads as a change. A preview after
// a matching write has an empty diff.
TEST(DryRun, ShowsEachFileChangeAndWritesNothing) {
  Api api;
  const std::string settings = api.home.write(".claude/settings.json", R"({"theme":"dark"})");
  const auto before = listing(api.home.home());

  Json reply = api.call("/api/apply", api.applyBody({"claude-code", "codex", "nope"}, true));
  EXPECT_EQ(listing(api.home.home()), before);
  EXPECT_EQ(reply["nope"], Json::parse(R"({"error":"未知客户端","ok":false})"));

  const Json& claude = reply["claude-code"];
  EXPECT_EQ(claude["dryRun"], true);
  EXPECT_EQ(claude["ok"], true);
  ASSERT_EQ(claude["files"].size(), 1u);
  EXPECT_EQ(claude["files"][0]["path"], settings);
  EXPECT_EQ(claude["files"][0]["exists"], true);
  const std::string edited = claude["files"][0]["diff"];
  EXPECT_TRUE(edited.starts_with("--- " + settings + "\n+++ " + settings + "\n@@ -1 +1,")) << edited;
  EXPECT_NE(edited.find("-{\"theme\":\"dark\"}\n\\ No newline at end of file\n"), std::string::npos) << edited;
  EXPECT_NE(edited.find("+    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…6789\",\n"), std::string::npos) << edited;

  const Json& codex = reply["codex"];
  ASSERT_EQ(codex["files"].size(), 3u);
  std::vector<std::string> paths;
  for (const auto& file : codex["files"]) {
    paths.push_back(file["path"]);
    EXPECT_EQ(file["exists"], false);
    EXPECT_TRUE(file["diff"].get<std::string>().starts_with("--- /dev/null\n+++ " + paths.back() + "\n@@ -0,0 +1"));
  }
  EXPECT_TRUE(std::ranges::is_sorted(paths));

  // A new key for a written client: neither the old key nor the new one shows.
  ASSERT_EQ(api.call("/api/apply", api.applyBody({"claude-code"}, false, kOldKey))["claude-code"]["ok"], true);
  const auto oldWrite = listing(api.home.home());
  const std::string rekeyed = api.call("/api/apply", api.applyBody({"claude-code"}, true))["claude-code"]["files"][0]["diff"];
  EXPECT_NE(rekeyed.find("-    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…aaaa\",\n+    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…6789\",\n"),
            std::string::npos)
      << rekeyed;
  EXPECT_EQ(listing(api.home.home()), oldWrite);

  // Two keys that mask alike still show as a change.
  const std::string alike = "sk-zzzz-9999996789";
  ASSERT_EQ(api.call("/api/apply", api.applyBody({"claude-code"}, false, alike))["claude-code"]["ok"], true);
  const std::string swapped = api.call("/api/apply", api.applyBody({"claude-code"}, true))["claude-code"]["files"][0]["diff"];
  EXPECT_NE(swapped.find("-    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…6789（旧密钥）\",\n+    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…6789\",\n"),
            std::string::npos)
      << swapped;

  // Once written, the same request previews no change.
  ASSERT_EQ(api.call("/api/apply", api.applyBody({"claude-code"}, false))["claude-code"]["ok"], true);
  Json again = api.call("/api/apply", api.applyBody({"claude-code"}, true));
  EXPECT_EQ(again["claude-code"]["files"][0]["diff"], "");
  EXPECT_EQ(again["claude-code"]["files"][0]["exists"], true);

  // A dryRun that is not a boolean is refused like a body that is not JSON.
  expectError(api.post("/api/apply", R"({"dryRun":"yes"})"), 400, "请求体不是合法 JSON");
}

// Each client is checked with the protocol and endpoint its own files imply. Codex and opencode
// put "/v1" in their base, while Claude Code leaves it off. The relay must receive the full key as
// a Bearer token and the model from the file. On a refusal, only the first line of the relay's
// body becomes the message.
TEST(Check, TriesEachProtocolWithWhatTheFilesSay) {
  Api api;
  ASSERT_TRUE(api.call("/api/apply", api.applyBody({"claude-code", "codex", "opencode"}, false)).is_object());
  struct Case {
    const char* id;
    const char* protocol;
    std::string base;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"claude-code", "anthropic-messages", api.relay.base(), "/v1/messages"},
      {"codex", "openai-responses", api.relay.base() + "/v1", "/v1/responses"},
      {"opencode", "openai-chat", api.relay.base() + "/v1", "/v1/chat/completions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    api.relay.route(c.path, 200, R"({"ok":true})");
    Json ok = api.check(c.id);
    EXPECT_EQ(ok["id"], c.id);
    EXPECT_EQ(ok["protocol"], c.protocol);
    EXPECT_EQ(ok["base"], c.base);
    EXPECT_EQ(ok["model"], "glm-4.6");
    EXPECT_EQ(ok["key"], "sk-…6789");
    EXPECT_EQ(ok["status"], 200);
    EXPECT_EQ(ok["message"], "");
    EXPECT_EQ(ok["ok"], true);
    EXPECT_TRUE(ok["ms"].is_number());
    EXPECT_TRUE(ok["warnings"].is_array());
    EXPECT_EQ(api.relay.lastPath(), c.path);
    EXPECT_EQ(api.relay.lastHeader("Authorization"), "Bearer " + kKey);
    EXPECT_EQ(Json::parse(api.relay.lastBody())["model"], "glm-4.6");

    api.relay.route(c.path, 400, "model not allowed\nmore");
    Json refused = api.check(c.id);
    EXPECT_EQ(refused["status"], 400);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["message"], "model not allowed");
  }
}

// The check reads the settings file again on each call, so hand edits to model or base take
// effect. An unreachable base gives status 0 and a connection message. A file without a token
// fails before any request and names what is missing.
TEST(Check, FollowsTheFileOnDiskAndReportsAnUnreachableRelay) {
  Api api;
  ASSERT_TRUE(api.call("/api/apply", api.applyBody({"claude-code"}, false)).is_object());
  api.relay.route("/v1/messages", 200, "{}");
  const std::string path = api.home.path(".claude/settings.json");
  Json settings = Json::parse(slurp(path));
  settings["env"]["ANTHROPIC_MODEL"] = "claude-sonnet-4-5";
  api.home.write(".claude/settings.json", settings.dump());
  EXPECT_EQ(api.check("claude-code")["model"], "claude-sonnet-4-5");
  EXPECT_EQ(Json::parse(api.relay.lastBody())["model"], "claude-sonnet-4-5");

  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
  settings["env"]["ANTHROPIC_BASE_URL"] = closed;
  api.home.write(".claude/settings.json", settings.dump());
  Json down = api.check("claude-code");
  EXPECT_EQ(down["base"], closed);
  EXPECT_EQ(down["status"], 0);
  EXPECT_EQ(down["ok"], false);
  EXPECT_TRUE(down["message"].get<std::string>().starts_with("连不上中转站：")) << down;

  // A written file that no longer names a key: the check says what is missing.
  settings["env"].erase("ANTHROPIC_AUTH_TOKEN");
  api.home.write(".claude/settings.json", settings.dump());
  Json broken = api.check("claude-code");
  EXPECT_EQ(broken["ok"], false);
  EXPECT_EQ(broken["status"], 0);
  EXPECT_EQ(broken["message"], "Claude Code settings.json 里没有中转站的密钥");
}

// What the user's shell sets reaches the check and the scan through the real binary.
TEST(Check, FollowsWhatTheUsersShellSets) {
  Api api;
  ASSERT_TRUE(api.call("/api/apply", api.applyBody({"claude-code", "codex"}, false)).is_object());
  api.relay.route("/v1/messages", 200, "{}");
  api.home.write(".bashrc", "export ANTHROPIC_API_KEY=sk-shell-1111222233\nexport CODEX_HOME=\"$HOME/elsewhere\"\n");

  Json claude = api.check("claude-code");
  EXPECT_EQ(claude["ok"], true) << claude;
  EXPECT_EQ(api.relay.lastHeader("Authorization"), "Bearer " + kKey);
  EXPECT_EQ(api.relay.lastHeader("x-api-key"), "sk-shell-1111222233");
  ASSERT_EQ(claude["notes"].size(), 1u);
  EXPECT_EQ(claude["warnings"], Json::array());
  EXPECT_EQ(claude.dump().find("sk-shell"), std::string::npos);

  const int sent = api.relay.requestCount();
  Json codex = api.check("codex");
  EXPECT_EQ(codex["ok"], false);
  EXPECT_EQ(codex["message"], "Codex 会读 " + api.home.path("elsewhere/config.toml") +
                                  "（来自 CODEX_HOME，~/.bashrc 第 2 行），那里没有中转站的设置");
  EXPECT_EQ(api.relay.requestCount(), sent);

  auto scan = api.get("/api/scan");
  ASSERT_TRUE(scan && scan->status == 200);
  for (const Json& row : Json::parse(scan->body))
    if (row["id"] == "codex") EXPECT_EQ(row["warnings"].size(), 1u) << row;
    else if (row["id"] == "claude-code") EXPECT_EQ(row["notes"].size(), 1u) << row;
}

// Malformed JSON, a non-string id, an unknown id and a client not yet connected are all refused
// with 400, and none of them reaches the relay.
TEST(Check, Refusals) {
  Api api;
  expectError(api.post("/api/check", "{"), 400, "请求体不是合法 JSON");
  expectError(api.post("/api/check", R"({"id":5})"), 400, "请求体不是合法 JSON");
  expectError(api.post("/api/check", R"({"id":"nope"})"), 400, "未知客户端");
  expectError(api.post("/api/check", R"({"id":"pi"})"), 400, "该客户端尚未接入中转站，无法测试");
  EXPECT_EQ(api.relay.requestCount(), 0);
}
