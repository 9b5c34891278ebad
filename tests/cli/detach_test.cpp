// detach through the real binary: its preview, several clients at once, and
// the exit status of each outcome.
#include <gtest/gtest.h>

#include "formats/json.hpp"
#include "support/local_api.hpp"
#include "support/program.hpp"
#include "support/scoped_env.hpp"

using namespace velto;
using velto::testing::Finished;
using velto::testing::listing;
using velto::testing::LocalApi;
using velto::testing::ScopedEnv;
using velto::testing::slurp;

namespace {

const char* kCatalog = R"({"data":[{"id":"gpt-5"},{"id":"claude-sonnet-4-5"}]})";
const std::string kKey = "sk-cli-0123456789abcd";
const std::string kClaude = R"({"theme":"dark"})";
const std::string kCodex = "model = \"o3\"\n";

struct Cli : LocalApi {
  ScopedEnv key{"VELTO_KEY", kKey};
  ScopedEnv noColor{"NO_COLOR", std::nullopt};

  Cli() : LocalApi(kCatalog) {
    home.write(".claude/settings.json", kClaude);
    home.write(".codex/config.toml", kCodex);
  }

  Finished run(std::vector<std::string> args) const {
    args.insert(args.begin(), VELTO_BINARY);
    auto f = velto::testing::runToEnd(args, 60);
    EXPECT_EQ(f.out.find(kKey), std::string::npos) << "key shown: " << f.out;
    EXPECT_EQ(f.err.find(kKey), std::string::npos) << "key shown: " << f.err;
    return f;
  }
  void apply() const {
    auto f = run({"apply", "claude-code", "codex", "--base", relay.base()});
    ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
  }
};

}  // namespace

TEST(CliDetach, PreviewsThenTakesTheRelayOutOfEveryManagedClient) {
  Cli cli;
  cli.apply();
  const auto written = listing(cli.home.home());

  auto preview = cli.run({"detach", "codex", "--dry-run"});
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(listing(cli.home.home()), written);
  EXPECT_NE(preview.out.find("== codex\n"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("velto-model-catalog.json（删除）\n"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("\n+++ /dev/null\n"), std::string::npos) << preview.out;
  EXPECT_TRUE(preview.out.ends_with("（预览：密钥已遮住，没有写入任何文件）\n")) << preview.out;

  auto json = cli.run({"detach", "--all-managed", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const Json reply = Json::parse(json.out);
  ASSERT_EQ(reply.size(), 2u) << json.out;
  for (const auto& id : {"claude-code", "codex"}) {
    EXPECT_EQ(reply[id]["ok"], true) << json.out;
    EXPECT_EQ(reply[id]["backup"].get<std::string>().size(), 15u) << json.out;
  }
  EXPECT_EQ(slurp(cli.home.path(".claude/settings.json")), kClaude);
  EXPECT_EQ(slurp(cli.home.path(".codex/config.toml")), kCodex);
  auto backups = cli.run({"backups", "codex"});
  EXPECT_NE(backups.out.find("移除中转站配置"), std::string::npos) << backups.out;

  auto none = cli.run({"detach", "--all-managed"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "没有已托管的客户端，没有可移除的\n");
}

TEST(CliDetach, ExitStatusOfEachOutcome) {
  Cli cli;
  auto nothing = cli.run({"detach", "claude-code"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.out,
            "claude-code：移除失败 「Claude Code」里没有本工具写入的中转站配置，不用移除\n完成：0 成功，1 失败\n");

  auto unknown = cli.run({"detach", "nope"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("未知客户端：nope"), std::string::npos) << unknown.err;
  EXPECT_EQ(cli.run({"detach"}).exitCode, 2);

  auto written = cli.run({"apply", "codex", "--base", cli.relay.base()});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  auto mixed = cli.run({"detach", "codex", "claude-code"});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_NE(mixed.out.find("codex：已移除中转站配置（备份 "), std::string::npos) << mixed.out;
  EXPECT_TRUE(mixed.out.ends_with("完成：1 成功，1 失败\n")) << mixed.out;
  EXPECT_EQ(slurp(cli.home.path(".codex/config.toml")), kCodex);
}
