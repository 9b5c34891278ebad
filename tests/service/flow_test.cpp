// Verify, write, scan, undo and redo through real HTTP requests, with a real
// relay stand-in and real files in a temporary home.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "formats/json.hpp"
#include "support/api_reply.hpp"
#include "support/local_api.hpp"
#include "support/scoped_env.hpp"

using namespace velto;
using velto::testing::expectError;
using velto::testing::LocalApi;
using velto::testing::slurp;

namespace {

const char* kCatalog = R"({"data":[{"id":"claude-sonnet-4-5","landing_rate":"0.8"},{"id":"glm-4.6"},{"id":""}]})";

struct Flow : LocalApi {
  Flow() : LocalApi(kCatalog) { std::filesystem::create_directories(home.path(".claude")); }
  std::string applyBody(const std::string& items, const std::string& key = "sk-user") const {
    return R"({"base":" )" + relay.base() + R"(/ ","key":")" + key +
           R"(","models":["claude-sonnet-4-5","glm-4.6"],"catalog":[{"id":"claude-sonnet-4-5"}],)" +
           R"("rates":{"glm-4.6":"1x"},"items":)" + items + "}";
  }
  Json scanRow(const std::string& id) const {
    for (auto& row : Json::parse(client().Get("/api/scan")->body))
      if (row["id"] == id) return row;
    return nullptr;
  }
  std::string settings() const { return slurp(home.path(".claude/settings.json")); }
};

}  // namespace

TEST(Flow, ModelsEndpointVerifiesTheKey) {
  Flow f;
  auto ok = f.client().Get("/api/models?base=" + f.relay.base() + "//&key=sk-user");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body,
            R"({"catalog":[{"id":"claude-sonnet-4-5","landing_rate":"0.8"},{"id":"glm-4.6"}],)"
            R"("models":["claude-sonnet-4-5","glm-4.6"]})" "\n");
  EXPECT_EQ(f.relay.lastAuthorization(), "Bearer sk-user");
  EXPECT_EQ(f.relay.lastPath(), "/v1/models");
  expectError(f.client().Get("/api/models?base=" + f.relay.base()), 400, "缺 base 或 key");
  f.relay.respond(401, "bad key\nsecond line");
  expectError(f.client().Get("/api/models?base=" + f.relay.base() + "&key=sk-user"), 502, "中转站返回 401：bad key");
  f.relay.respond(401, "no such key: sk-user-0123456789");  // a relay that quotes the key
  expectError(f.client().Get("/api/models?base=" + f.relay.base() + "&key=sk-user-0123456789"), 502,
              "中转站返回 401：no such key: sk-…6789");
}

TEST(Flow, WriteScanUndoRedo) {
  Flow f;
  f.home.write(".claude/settings.json", "{\"theme\":\"dark\"}");
  chmod(f.home.path(".claude/settings.json").c_str(), 0644);
  Json before = f.scanRow("claude-code");
  EXPECT_TRUE(before["installed"]);
  EXPECT_FALSE(before["managed"]);
  EXPECT_EQ(before["backupAt"], "");
  EXPECT_FALSE(before.contains("applied"));

  auto r = f.post("/api/apply", f.applyBody(R"([{"id":"claude-code","model":"glm-4.6"},{"id":"nope","model":"glm-4.6"}])"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  Json reply = Json::parse(r->body);
  EXPECT_EQ(reply["nope"], Json::parse(R"({"error":"未知客户端","ok":false})"));
  ASSERT_TRUE(reply["claude-code"]["ok"]);
  const std::string backup = reply["claude-code"]["backup"];
  // The settings file was open to others (0644) and now holds the key: it became owner-only.
  EXPECT_EQ(r->body, "{\"claude-code\":{\"backup\":\"" + backup + "\",\"madePrivate\":[\"" + f.home.path(".claude/settings.json") +
                         "\"],\"ok\":true},\"nope\":{\"error\":\"未知客户端\",\"ok\":false}}\n");
  EXPECT_EQ(velto::testing::modeOf(f.home.path(".claude/settings.json")), 0600u);
  const std::string written = f.settings();
  EXPECT_NE(written.find("\"ANTHROPIC_BASE_URL\": \"" + f.relay.base() + "\""), std::string::npos);
  EXPECT_NE(written.find("\"theme\": \"dark\""), std::string::npos);

  Json row = f.scanRow("claude-code");
  EXPECT_TRUE(row["managed"]);
  EXPECT_EQ(row["backupAt"], row["writtenAt"]);
  EXPECT_EQ(row["applied"]["backup"], backup);
  EXPECT_EQ(row["applied"]["model"], "glm-4.6");
  EXPECT_EQ(row["applied"]["base"], f.relay.base());

  auto undo = f.post("/api/restore", R"({"id":"claude-code","mode":"before"})");
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->body, "{\"mode\":\"before\",\"ok\":true,\"restored\":\"" + backup + "\"}\n");
  EXPECT_EQ(f.settings(), "{\"theme\":\"dark\"}");
  EXPECT_EQ(velto::testing::modeOf(f.home.path(".claude/settings.json")), 0644u);  // no key in it: its own mode again
  row = f.scanRow("claude-code");
  EXPECT_FALSE(row.contains("applied"));
  EXPECT_FALSE(row["managed"]);

  auto redo = f.post("/api/restore", R"({"id":"claude-code"})");
  ASSERT_TRUE(redo);
  EXPECT_EQ(redo->body, "{\"mode\":\"after\",\"ok\":true,\"restored\":\"" + backup + "\"}\n");
  EXPECT_EQ(f.settings(), written);
  EXPECT_EQ(velto::testing::modeOf(f.home.path(".claude/settings.json")), 0600u);
  EXPECT_EQ(f.scanRow("claude-code")["applied"]["backup"], backup);  // the record follows the files

  auto list = Json::parse(f.client().Get("/api/backups?client=claude-code")->body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["files"][0]["name"], "file0.json");
  EXPECT_EQ(list[0]["files"][0]["after"], "file0.after.json");
  EXPECT_EQ(f.client().Get("/api/backups?client=../../etc")->body, "null\n");
}

TEST(Flow, ScanOfAnEmptyMachine) {
  Flow f;
  std::filesystem::remove_all(f.home.path(".claude"));
  velto::testing::ScopedEnv path("PATH", "/nonexistent");
  auto rows = Json::parse(f.client().Get("/api/scan")->body);
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    EXPECT_FALSE(row["installed"]) << row["id"];
    EXPECT_FALSE(row["managed"]);
    EXPECT_TRUE(row["evidence"].is_null());
    EXPECT_FALSE(row["paths"].empty());
  }
}

TEST(Flow, ApplyRefusals) {
  Flow f;
  const std::string item = R"([{"id":"claude-code","model":"glm-4.6"}])";
  expectError(f.post("/api/apply", "not json"), 400, "请求体不是合法 JSON");
  expectError(f.post("/api/apply", R"({"items":{}})"), 400, "请求体不是合法 JSON");
  expectError(f.post("/api/apply", R"({"catalog":[{"id":5}]})"), 400, "请求体不是合法 JSON");
  expectError(f.post("/api/apply", R"({"base":" // ","key":"k","items":[{"id":"claude-code"}]})"), 400,
              "缺地址、密钥或客户端");
  expectError(f.post("/api/apply", f.applyBody("[]")), 400, "缺地址、密钥或客户端");
  expectError(f.post("/api/apply", f.applyBody(R"([{"id":"claude-code","model":"gone"}])")), 400,
              "所选模型不在当前站点清单中");
  f.relay.respond(500, "down");
  expectError(f.post("/api/apply", f.applyBody(item)), 502, "落盘前核验模型清单失败");
  EXPECT_EQ(f.settings(), "<missing>");
  EXPECT_TRUE(std::filesystem::is_empty(f.home.path(".claude")));
}

TEST(Flow, RestoreRefusals) {
  Flow f;
  expectError(f.post("/api/restore", "{"), 400, "请求体不是合法 JSON");
  expectError(f.post("/api/restore", R"({"id":"claude-code","mode":"before"})"), 404, "该客户端没有备份");
  expectError(f.post("/api/restore", R"({"id":"claude-code","mode":"redo"})"), 404, "该客户端还没有写入记录");
  expectError(f.post("/api/restore", R"({"id":"../../..","mode":"before"})"), 404, "该客户端没有备份");
}

TEST(Flow, RestoreToTheOriginalAndOverAnEdit) {
  Flow f;
  f.home.write(".claude/settings.json", "{\"theme\":\"dark\"}");
  expectError(f.post("/api/restore", R"({"id":"claude-code","mode":"original"})"), 404, "没有最初的备份");
  std::vector<std::string> backups;
  for (const char* model : {"glm-4.6", "claude-sonnet-4-5", "glm-4.6"}) {
    auto r = f.post("/api/apply", f.applyBody(std::string(R"([{"id":"claude-code","model":")") + model + R"("}])"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    backups.push_back(Json::parse(r->body)["claude-code"]["backup"]);
  }
  const std::string third = f.settings();
  auto original = f.post("/api/restore", R"({"id":"claude-code","mode":"original"})");
  ASSERT_TRUE(original);
  EXPECT_EQ(original->body, "{\"mode\":\"original\",\"ok\":true,\"restored\":\"" + backups[0] + "\"}\n");
  EXPECT_EQ(f.settings(), "{\"theme\":\"dark\"}");
  EXPECT_FALSE(f.scanRow("claude-code").contains("applied"));

  // Back to the second write by its backup, then an edit that a redo would replace.
  auto second = f.post("/api/restore", R"({"id":"claude-code","mode":"after","backup":")" + backups[1] + R"("})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "{\"mode\":\"after\",\"ok\":true,\"restored\":\"" + backups[1] + "\"}\n");
  EXPECT_EQ(f.scanRow("claude-code")["applied"]["model"], "claude-sonnet-4-5");
  f.home.write(".claude/settings.json", "{\"mine\":true}");
  auto redo = f.post("/api/restore", R"({"id":"claude-code"})");
  ASSERT_TRUE(redo);
  const Json reply = Json::parse(redo->body);
  ASSERT_TRUE(reply.contains("savedAs")) << redo->body;
  EXPECT_EQ(f.settings(), third);
  auto diffs = Json::parse(f.client().Get("/api/backups/diff?client=claude-code&backup=" + reply["savedAs"].get<std::string>())->body);
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_NE(diffs[0]["before"].get<std::string>().find("+{\"mine\":true}"), std::string::npos) << diffs;
  EXPECT_FALSE(diffs[0]["hasAfter"]);
  EXPECT_EQ(diffs.dump().find("sk-user"), std::string::npos);  // the key is masked

  expectError(f.post("/api/restore", R"({"id":"claude-code","backup":"../x"})"), 404, "找不到备份 ../x");
  expectError(f.client().Get("/api/backups/diff?client=claude-code&backup=nope"), 404, "找不到备份 nope");
}

TEST(Flow, ConcurrentAppliesKeepBothRecords) {
  Flow f;
  // Applies for different clients at once each load, extend and save the
  // applied state; none may lose another's record.
  const std::vector<std::string> ids = {"claude-code", "codex", "claude-code", "codex"};
  std::vector<std::thread> threads;
  std::vector<int> statuses(ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      auto r = f.post("/api/apply", f.applyBody(R"([{"id":")" + ids[i] + R"(","model":"glm-4.6"}])"));
      statuses[i] = r ? r->status : -1;
    });
  for (auto& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  Json state = Json::parse(slurp(f.home.path("Library/Application Support/velto-onboard/state.json")));
  EXPECT_TRUE(state.contains("claude-code"));
  EXPECT_TRUE(state.contains("codex"));
}

// A relay of more than 5,000 models: the page cannot verify it, and a write
// goes ahead only when it names 5,000 models or fewer, with just those.
TEST(Flow, MoreThanFiveThousandModelsNeedAWriteThatPicksFewer) {
  std::string catalog = R"({"data":[)";
  for (int i = 0; i <= 5000; ++i) catalog += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + R"("})";
  catalog += "]}";
  LocalApi api(catalog);
  std::filesystem::create_directories(api.home.path(".claude"));
  const std::string tooMany = "中转站的模型超过 5000 个，这个工具一次只写入 5000 个以内";
  expectError(api.get("/api/models?base=" + api.relay.base() + "&key=sk-user"), 502, tooMany);

  Json ids = Json::array();
  for (int i = 0; i <= 5000; ++i) ids.push_back("m" + std::to_string(i));
  Json body = {{"base", api.relay.base()}, {"key", "sk-user"}, {"models", ids},
               {"items", {{{"id", "claude-code"}, {"model", "m0"}}}}};
  expectError(api.post("/api/apply", body.dump()), 400, tooMany);
  EXPECT_FALSE(std::filesystem::exists(api.home.path(".claude/settings.json")));

  body["models"] = {"m5000", "m1"};
  body["items"][0]["model"] = "m5000";
  auto written = api.post("/api/apply", body.dump());
  ASSERT_TRUE(written);
  ASSERT_EQ(written->status, 200) << written->body;
  EXPECT_EQ(Json::parse(written->body)["claude-code"]["ok"], true) << written->body;
  const std::string settings = slurp(api.home.path(".claude/settings.json"));
  EXPECT_NE(settings.find("m5000"), std::string::npos);
  EXPECT_EQ(settings.find("\"m2\""), std::string::npos);

  body["models"] = {"m1", "gone"};
  expectError(api.post("/api/apply", body.dump()), 400, "所选模型不在当前站点清单中");
}
