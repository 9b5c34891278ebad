// The detach endpoint through real HTTP requests: the page's preview, the
// detach itself, its undo, and the refusals with their statuses.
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

const char* kCatalog = R"({"data":[{"id":"claude-sonnet-4-5"}]})";
const std::string kKey = "sk-user-0123456789";
const std::string kOriginal = R"({"theme":"dark"})";

struct Api : LocalApi {
  std::string settings;

  Api() : LocalApi(kCatalog), settings(home.write(".claude/settings.json", kOriginal)) {}

  void apply() const {
    Json body = {{"base", relay.base()}, {"key", kKey}, {"models", {"claude-sonnet-4-5"}},
                 {"items", {{{"id", "claude-code"}, {"model", "claude-sonnet-4-5"}}}}};
    auto r = post("/api/apply", body.dump());
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    ASSERT_NE(slurp(settings).find(kKey), std::string::npos);
  }
};

}  // namespace

TEST(DetachEndpoint, PreviewsThenTakesTheRelayOutAndUndoPutsItBack) {
  Api api;
  api.apply();
  const std::string relay = slurp(api.settings);
  const auto before = listing(api.home.home());

  auto preview = api.post("/api/detach", R"({"id":"claude-code","dryRun":true})");
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->status, 200) << preview->body;
  EXPECT_EQ(listing(api.home.home()), before);
  EXPECT_EQ(preview->body.find(kKey), std::string::npos) << preview->body;
  EXPECT_TRUE(preview->body.ends_with("\n"));
  const Json shown = Json::parse(preview->body);
  EXPECT_EQ(shown["dryRun"], true);
  EXPECT_EQ(shown["ok"], true);
  ASSERT_EQ(shown["files"].size(), 1u);
  EXPECT_EQ(shown["files"][0]["path"], api.settings);
  EXPECT_NE(shown["files"][0]["diff"].get<std::string>().find("\"ANTHROPIC_AUTH_TOKEN\": \"sk-…6789\""),
            std::string::npos)
      << shown;

  auto detached = api.post("/api/detach", R"({"ID":"claude-code"})");
  ASSERT_TRUE(detached);
  ASSERT_EQ(detached->status, 200) << detached->body;
  const auto backup = latestBackup("claude-code");
  ASSERT_TRUE(backup && backup->Detach);
  EXPECT_EQ(detached->body, "{\"backup\":\"" + backup->ID + "\",\"ok\":true}\n");
  EXPECT_EQ(slurp(api.settings), kOriginal);
  const Json rows = Json::parse(api.get("/api/scan")->body);
  for (const auto& row : rows)
    if (row["id"] == "claude-code") {
      EXPECT_EQ(row["managed"], false);
      EXPECT_FALSE(row.contains("applied"));
    }

  auto undo = api.post("/api/restore", R"({"id":"claude-code","mode":"before"})");
  ASSERT_TRUE(undo && undo->status == 200) << (undo ? undo->body : "no reply");
  EXPECT_EQ(slurp(api.settings), relay);
}

TEST(DetachEndpoint, RefusalsArePlainTextWithTheirStatus) {
  Api api;
  expectError(api.post("/api/detach", "{"), 400, "请求体不是合法 JSON");
  expectError(api.post("/api/detach", R"({"id":"claude-code","dryRun":"yes"})"), 400, "请求体不是合法 JSON");
  expectError(api.post("/api/detach", R"({"id":"../.."})"), 400, "未知客户端");
  expectError(api.post("/api/detach", R"({"id":"claude-code"})"), 404,
              "「Claude Code」里没有本工具写入的中转站配置，不用移除");
  expectError(api.post("/api/detach", R"({"id":"claude-code","dryRun":true})"), 404,
              "「Claude Code」里没有本工具写入的中转站配置，不用移除");
  EXPECT_EQ(slurp(api.settings), kOriginal);
}
