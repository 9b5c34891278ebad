// Drift and sync of the managed clients through real HTTP requests: real
// files in a temporary home, and the relay stand-in whose catalogue, address
// and key the tests change after a write.
#include <gtest/gtest.h>
#include <httplib.h>

#include "formats/json.hpp"
#include "store/store.hpp"
#include "support/api_reply.hpp"
#include "support/local_api.hpp"

using namespace velto;
using velto::testing::expectError;
using velto::testing::listing;
using velto::testing::LocalApi;
using velto::testing::slurp;

namespace {

const std::string kKey = "sk-sync-0123456789abcd";
// Masked, both keys read "sk-…abcd": the diff must still show the change.
const std::string kNewKey = "sk-sync-9876543210abcd";

Json catalogue() {
  return Json::parse(R"([
    {"id":"claude-sonnet-4-5","credits":"1.5","context_length":200000,"max_output_tokens":64000},
    {"id":"claude-opus-4-1","credits":"7.5","context_length":200000},
    {"id":"gpt-5-codex","credits":"1","context_length":400000,"max_output_tokens":128000},
    {"id":"glm-4.6","context_length":128000}])");
}

// Stands up the service against a relay whose first reply is the catalogue as {"data": […]}, and
// makes the three client directories exist so each client counts as installed; the tests never
// write qwen, so it never shows up in a sync reply.
struct Api : LocalApi {
  Api() : LocalApi(Json{{"data", catalogue()}}.dump()) {
    for (const char* dir : {".claude", ".codex", ".qwen"}) home.write(std::string(dir) + "/.keep", "");
  }

  // Changes what the relay answers with status 200 from now on; the tests call it after a write to
  // make the catalogue drift from what was recorded.
  void serve(const Json& catalog) { relay.respond(200, Json{{"data", catalog}}.dump()); }

  // A write of the whole catalogue, as the page makes it.
  void apply(const std::vector<std::pair<std::string, std::string>>& items, const std::string& key = kKey) {
    // Every catalogue id goes into "models", so the write records the whole list; later syncs
    // compare the relay's current list against it.
    Json body = {{"base", relay.base()}, {"key", key}, {"models", Json::array()}, {"items", Json::array()}};
    for (const auto& m : catalogue()) body["models"].push_back(m["id"]);
    for (const auto& [id, model] : items) body["items"].push_back({{"id", id}, {"model", model}});
    auto r = post("/api/apply", body.dump());
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    for (const auto& [id, model] : items) ASSERT_EQ(Json::parse(r->body)[id]["ok"], true) << r->body;
  }
  void applyBoth() { apply({{"claude-code", "claude-sonnet-4-5"}, {"codex", "gpt-5-codex"}}); }

  // An empty base means the relay's own address, so a test can pass another spelling of the same
  // port to change only the address.
  Json sync(bool dryRun, const std::string& key = kKey, const std::string& base = "") {
    Json body = {{"base", base.empty() ? relay.base() : base}, {"key", key}};
    if (dryRun) body["dryRun"] = true;
    auto r = post("/api/sync", body.dump());
    // The failure is recorded and an empty object is returned, so the test goes on and its later
    // expectations fail.
    if (!r || r->status != 200) {
      ADD_FAILURE() << (r ? std::to_string(r->status) + " " + r->body : "no reply");
      return Json::object();
    }
    // Both raw keys are looked for whichever was sent, so a reply may only ever show them masked.
    for (const auto& k : {kKey, kNewKey}) EXPECT_EQ(r->body.find(k), std::string::npos) << "key leaked: " << r->body;
    return Json::parse(r->body);
  }

  // A stale entry must come with some non-empty diff and an in-step entry with none; the dry-run
  // cases check both directions with this.
  static bool anyDiff(const Json& entry) {
    for (const auto& f : entry["files"])
      if (!f["diff"].get<std::string>().empty()) return true;
    return false;
  }
};

// Erase-remove on a copy; an id that is not present leaves the list unchanged.
Json without(Json catalog, const std::string& id) {
  catalog.erase(std::remove_if(catalog.begin(), catalog.end(), [&](const Json& m) { return m["id"] == id; }),
                catalog.end());
  return catalog;
}

}  // namespace

TEST(Sync, InStepNothingIsStaleAndNothingIsWritten) {
  Api api;
  // With no write on record there is nothing to compare, so the relay is not even asked.
  EXPECT_EQ(api.sync(true), Json::object()) << "nothing managed yet";
  EXPECT_EQ(api.relay.requestCount(), 0) << "and the relay was not asked";
  api.applyBoth();
  const auto before = listing(api.home.home());
  const Json reply = api.sync(true);
  EXPECT_EQ(listing(api.home.home()), before);
  ASSERT_EQ(reply.size(), 2u) << reply;  // qwen is installed but was never written
  for (const auto& [id, model] : {std::pair{"claude-code", "claude-sonnet-4-5"}, {"codex", "gpt-5-codex"}}) {
    SCOPED_TRACE(id);
    const Json& e = reply[id];
    EXPECT_EQ(e["ok"], true);
    EXPECT_EQ(e["stale"], false);
    EXPECT_EQ(e["model"], model);
    // When in step, "reasons" is null rather than an empty array, so comparisons use Json().
    EXPECT_TRUE(e["reasons"].is_null());
    ASSERT_FALSE(e["files"].empty());
    for (const auto& f : e["files"]) {
      EXPECT_EQ(f["diff"], "");
      EXPECT_EQ(f["exists"], true);
    }
  }
  // File paths in the reply are absolute, and settings.json comes first for Claude Code.
  EXPECT_EQ(reply["claude-code"]["files"][0]["path"], api.home.path(".claude/settings.json"));
}

TEST(Sync, DryRunNamesWhatChangedSinceTheWrite) {
  Api api;
  api.applyBoth();
  const auto before = listing(api.home.home());
  Json added = catalogue();
  added.push_back({{"id", "kimi-k2"}});
  added.push_back({{"id", "grok-4"}});
  Json wider = catalogue();
  // Changes gpt-5-codex's context and gives glm-4.6 a price, which makes two models whose facts
  // differ.
  wider[2]["context_length"] = 1000000;
  wider[3]["credits"] = "0.5";
  // Same port as the relay, so the catalogue still matches and only the address counts as changed.
  const std::string localhost = "http://localhost:" + std::to_string(api.relay.port());
  struct Case {
    const char* what;
    Json catalog;
    std::string key, base;
    std::vector<std::string> claude, codex;  // the reasons; none when not stale
    // Only the removed-default case changes it: the sync falls back to claude-opus-4-1, the next
    // model in the catalogue.
    std::string claudeModel = "claude-sonnet-4-5";
  };
  const std::vector<Case> cases = {
      // Claude Code's settings name its models only, not the catalogue.
      {"two models added", added, kKey, "", {}, {"中转站新增 2 个模型（kimi-k2、grok-4）"}},
      {"the default removed",
       without(catalogue(), "claude-sonnet-4-5"),
       kKey,
       "",
       {"中转站下架 1 个模型（claude-sonnet-4-5）", "默认模型 claude-sonnet-4-5 已下架，改用 claude-opus-4-1"},
       {"中转站下架 1 个模型（claude-sonnet-4-5）"},
       "claude-opus-4-1"},
      {"facts changed", wider, kKey, "", {}, {"2 个模型的参数有变（上下文、输出上限、价格…）"}},
      {"key rotated", catalogue(), kNewKey, "", {"密钥已更换"}, {"密钥已更换"}},
      {"address changed", catalogue(), kKey, localhost, {"接口地址已变"}, {"接口地址已变"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A dry run writes nothing, so each case is compared against the one write made above; the
    // cases do not depend on one another.
    api.serve(c.catalog);
    const Json reply = api.sync(true, c.key, c.base);
    for (const auto& [id, reasons] : {std::pair{"claude-code", &c.claude}, {"codex", &c.codex}}) {
      SCOPED_TRACE(id);
      const Json& e = reply[id];
      EXPECT_EQ(e["stale"], !reasons->empty()) << e;
      EXPECT_EQ(Api::anyDiff(e), !reasons->empty());
      // The reasons are compared as a whole ordered array, or null when none are expected.
      EXPECT_EQ(e["reasons"], reasons->empty() ? Json() : Json(*reasons));
    }
    EXPECT_EQ(reply["claude-code"]["model"], c.claudeModel);
    // For a new key the diff marks the old masked value as the old key, so the two lines differ
    // even though both masks are identical.
    if (c.key != kKey) {
      EXPECT_NE(reply["claude-code"]["files"][0]["diff"].get<std::string>().find(
                    "-    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…abcd（旧密钥）\",\n+    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…abcd\","),
                std::string::npos)
          << reply["claude-code"];
    }
    EXPECT_EQ(listing(api.home.home()), before);
  }
}

TEST(Sync, KeepsAModelChosenByHandAndTellsOfAFileEditedSince) {
  Api api;
  api.applyBoth();
  const std::string path = api.home.path(".claude/settings.json");
  Json settings = Json::parse(slurp(path));
  // Edits the model by hand after the write; glm-4.6 is in the catalogue, so the choice stays
  // valid.
  settings["env"]["ANTHROPIC_MODEL"] = "glm-4.6";
  api.home.write(".claude/settings.json", renderJSON(settings));

  Json reply = api.sync(true);
  EXPECT_EQ(reply["claude-code"]["model"], "glm-4.6");
  // The note naming the edited file comes after any other reasons.
  EXPECT_EQ(reply["claude-code"]["reasons"].back(), "写入后文件被改过：" + path);
  EXPECT_EQ(reply["codex"]["reasons"], Json()) << "the other client was not touched";

  // An edit that a write would keep: information, not a reason to update.
  api.applyBoth();
  settings = Json::parse(slurp(path));
  settings["theme"] = "light";
  api.home.write(".claude/settings.json", renderJSON(settings));
  reply = api.sync(true);
  EXPECT_EQ(reply["claude-code"]["stale"], false);
  EXPECT_EQ(reply["claude-code"]["reasons"], Json::array({"写入后文件被改过：" + path}));

  // The write keeps the hand-picked model.
  api.apply({{"claude-code", "claude-sonnet-4-5"}});
  settings = Json::parse(slurp(path));
  settings["env"]["ANTHROPIC_MODEL"] = "glm-4.6";
  api.home.write(".claude/settings.json", renderJSON(settings));
  Json added = catalogue();
  added.push_back({{"id", "kimi-k2"}});
  api.serve(added);
  reply = api.sync(false);
  ASSERT_EQ(reply["claude-code"]["ok"], true) << reply;
  EXPECT_EQ(Json::parse(slurp(path))["env"]["ANTHROPIC_MODEL"], "glm-4.6");
}

TEST(Sync, RecordsWithoutFingerprintsFallBackOnTheDiff) {
  Api api;
  api.applyBoth();
  // Clears the catalogue fingerprint and the salted key hash from every record, leaving only what
  // the files themselves show.
  AppliedStates states = loadState();
  for (auto& [id, s] : states) {
    s.CatalogFingerprint.clear();
    s.KeySalt.clear();
    s.KeyHash.clear();
  }
  ASSERT_TRUE(saveState(states));
  // Without fingerprints, being in step is judged from an empty diff alone.
  EXPECT_EQ(api.sync(true)["claude-code"]["stale"], false);

  api.serve(without(catalogue(), "glm-4.6"));
  // A changed catalogue and key cannot be told apart without the fingerprints, so both clients get
  // only the generic mismatch reason.
  const Json reply = api.sync(true, kNewKey);
  for (const char* id : {"claude-code", "codex"})
    EXPECT_EQ(reply[id]["reasons"], Json::array({"配置与中转站当前清单不一致"})) << id;
}

TEST(Sync, WritesTheStaleClientsThenAllAreInStep) {
  Api api;
  api.applyBoth();
  // Counts the backup folders of one client: the first write makes one, and each real update adds
  // another.
  const auto countBackups = [&](const std::string& id) { return listBackups(id).size(); };
  Json added = catalogue();
  added.push_back({{"id", "kimi-k2"}});
  api.serve(added);

  const Json reply = api.sync(false, kNewKey);
  ASSERT_EQ(reply.size(), 2u) << reply;
  for (const char* id : {"claude-code", "codex"}) {
    SCOPED_TRACE(id);
    const Json& e = reply[id];
    EXPECT_EQ(e["ok"], true);
    EXPECT_EQ(e["stale"], true);
    // Catalogue reasons come before the key reason.
    EXPECT_EQ(e["reasons"], Json::array({"中转站新增 1 个模型（kimi-k2）", "密钥已更换"}));
    // The backup the reply names is the one the client's record now points to.
    EXPECT_EQ(e["backup"], loadState().at(id).Backup);
    EXPECT_EQ(countBackups(id), 2u);
    // A real sync reports no file diffs.
    EXPECT_FALSE(e.contains("files"));
  }
  EXPECT_NE(slurp(api.home.path(".claude/settings.json")).find(kNewKey), std::string::npos);

  // The records carry the new catalogue and key: nothing is stale any more.
  const Json again = api.sync(true, kNewKey);
  for (const char* id : {"claude-code", "codex"}) {
    EXPECT_EQ(again[id]["stale"], false) << again;
    EXPECT_TRUE(again[id]["reasons"].is_null()) << again;
  }
  const Json quiet = api.sync(false, kNewKey);
  // A real sync with nothing stale reports only ok and stale for each client.
  EXPECT_EQ(quiet, Json::parse(R"({"claude-code":{"ok":true,"stale":false},"codex":{"ok":true,"stale":false}})"));
  EXPECT_EQ(countBackups("claude-code"), 2u) << "an update writes only what is stale";
}

TEST(Sync, RefusalsComeBeforeAnythingIsRead) {
  Api api;
  api.applyBoth();
  const auto before = listing(api.home.home());
  // A dryRun that is not a boolean, like a body that is not an object, gets the invalid-body
  // message.
  expectError(api.post("/api/sync", R"({"dryRun":"yes"})"), 400, "请求体不是合法 JSON");
  expectError(api.post("/api/sync", "[1]"), 400, "请求体不是合法 JSON");
  // An address made only of spaces and a slash counts as missing.
  expectError(api.post("/api/sync", Json{{"base", " / "}, {"key", kKey}}.dump()), 400, "缺地址或密钥");
  // 5000 bytes is over the 4096-byte limit that the message names.
  expectError(api.post("/api/sync", Json{{"base", api.relay.base()}, {"key", std::string(5000, 'k')}}.dump()), 400,
              "密钥过长：上限 4 KiB");
  const int seen = api.relay.requestCount();
  api.relay.respond(401, "bad key");
  // The relay's 401 becomes a 502 before anything is written, after exactly one request to the
  // relay.
  expectError(api.post("/api/sync", Json{{"base", api.relay.base()}, {"key", kKey}}.dump()), 502,
              "落盘前核验模型清单失败");
  EXPECT_EQ(api.relay.requestCount(), seen + 1);
  EXPECT_EQ(listing(api.home.home()), before);
}
