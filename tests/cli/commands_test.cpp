// The command line through the real binary, against the relay stand-in and
// real files in a temporary home; --json compared with the local API's reply
// for the same state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli/build_info.hpp"
#include "formats/json.hpp"
#include "platform/env.hpp"
#include "store/store.hpp"
#include "support/local_api.hpp"
#include "support/program.hpp"
#include "support/scoped_env.hpp"
#include "support/session_bus.hpp"

using namespace velto;
using velto::testing::closedPort;
using velto::testing::Finished;
using velto::testing::listing;
using velto::testing::LocalApi;
using velto::testing::ScopedEnv;
using velto::testing::slurp;
using velto::testing::WithoutSessionBus;

namespace {

const char* kCatalog =
    R"({"data":[{"id":"gpt-5","credits":"1x","context_length":400000,"max_output_tokens":128000},)"
    R"({"id":"claude-sonnet-4-5","context_length":200000}]})";
const std::string kKey = "sk-cli-0123456789abcd";

struct Cli : LocalApi {
  ScopedEnv key{"VELTO_KEY", kKey};
  ScopedEnv noColor{"NO_COLOR", std::nullopt};

  Cli() : LocalApi(kCatalog) { home.write(".claude/settings.json", R"({"theme":"dark"})"); }

  std::vector<std::string> argv(std::vector<std::string> args, bool withBase = false) const {
    args.insert(args.begin(), VELTO_BINARY);
    if (withBase) args.insert(args.end(), {"--base", relay.base()});
    return args;
  }
  Finished run(const std::vector<std::string>& args, bool withBase = false) const {
    auto f = velto::testing::runToEnd(argv(args, withBase), 60);
    EXPECT_EQ(f.out.find(kKey), std::string::npos) << "key shown: " << f.out;
    EXPECT_EQ(f.err.find(kKey), std::string::npos) << "key shown: " << f.err;
    return f;
  }
  std::string httpBody(const httplib::Result& r) const {
    if (!r) return "<no reply>";
    return std::to_string(r->status) + " " + r->body;
  }
  std::string claudeSettings() const { return slurp(home.path(".claude/settings.json")); }
};

}  // namespace

TEST(Cli, ScanShowsTheTableAndItsJSONIsTheEndpointsReply) {
  Cli cli;
  auto table = cli.run({"scan"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("\nclaude-code     Claude Code               是      未托管  —\nclaude-desktop  "),
            std::string::npos)
      << table.out;  // installed first; wide characters count twice
  EXPECT_NE(table.out.find("本机 1 个客户端在册"), std::string::npos);
  EXPECT_EQ(table.out.find("\x1b["), std::string::npos) << "colour on a pipe";

  auto json = cli.run({"scan", "--json"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ("200 " + json.out, cli.httpBody(cli.get("/api/scan")));
}

TEST(Cli, ModelsVerifiesTheKeyAndListsTheCatalogue) {
  Cli cli;
  auto f = cli.run({"models"}, true);
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(cli.relay.lastAuthorization(), "Bearer " + kKey);
  EXPECT_NE(f.out.find("密钥 sk-…abcd"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("gpt-5              400000  128000    1x"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("claude-sonnet-4-5  200000  —         —"), std::string::npos) << f.out;
  EXPECT_NE(f.err.find("正在验证密钥"), std::string::npos);

  auto json = cli.run({"models", "--json"}, true);
  EXPECT_EQ("200 " + json.out, cli.httpBody(cli.get("/api/models?base=" + cli.relay.base() + "&key=" + kKey)));

  cli.relay.respond(401, "bad key\nmore");
  auto bad = cli.run({"models"}, true);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "正在验证密钥并拉取模型清单…\n验证失败：中转站返回 401：bad key\n");
  EXPECT_EQ(bad.out, "");
}

TEST(Cli, DryRunShowsTheDiffsAndChangesNothing) {
  Cli cli;
  const auto before = listing(cli.home.home());
  auto f = cli.run({"apply", "claude-code", "codex", "--dry-run"}, true);
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(listing(cli.home.home()), before);
  EXPECT_NE(f.out.find("== claude-code（模型 claude-sonnet-4-5）"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("== codex（模型 gpt-5）"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("+    \"ANTHROPIC_AUTH_TOKEN\": \"sk-…abcd\","), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("（新文件）"), std::string::npos);

  auto json = cli.run({"apply", "claude-code", "codex", "--dry-run", "--json", "--model=gpt-5"}, true);
  EXPECT_EQ(listing(cli.home.home()), before);
  Json body = {{"base", cli.relay.base()},
               {"key", kKey},
               {"models", {"gpt-5", "claude-sonnet-4-5"}},
               {"rates", {{"gpt-5", "1x"}}},
               {"items", {{{"id", "claude-code"}, {"model", "gpt-5"}}, {{"id", "codex"}, {"model", "gpt-5"}}}},
               {"dryRun", true}};
  EXPECT_EQ("200 " + json.out, cli.httpBody(cli.post("/api/apply", body.dump())));
}

TEST(Cli, ApplyUndoRedoAndBackups) {
  Cli cli;
  auto written = cli.run({"apply", "claude-code"}, true);
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_NE(written.out.find("claude-code：已写入（备份 "), std::string::npos) << written.out;
  EXPECT_NE(written.err.find("开始写入 1 个客户端"), std::string::npos) << written.err;
  const std::string after = cli.claudeSettings();
  EXPECT_NE(after.find(kKey), std::string::npos);
  EXPECT_NE(after.find("\"theme\": \"dark\""), std::string::npos) << after;
  EXPECT_FALSE(std::filesystem::exists(cli.home.dataDir() + "/settings.json")) << "apply remembered the key";

  auto backups = cli.run({"backups", "claude-code"});
  EXPECT_EQ(backups.exitCode, 0);
  EXPECT_NE(backups.out.find("claude-sonnet-4-5"), std::string::npos) << backups.out;
  auto backupsJSON = cli.run({"backups", "claude-code", "--json"});
  EXPECT_EQ("200 " + backupsJSON.out, cli.httpBody(cli.get("/api/backups?client=claude-code")));

  auto undo = cli.run({"undo", "claude-code"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("已撤销写入"), std::string::npos);
  EXPECT_EQ(cli.claudeSettings(), R"({"theme":"dark"})");
  auto redo = cli.run({"redo", "claude-code", "--json"});
  EXPECT_EQ(redo.exitCode, 0) << redo.err;
  EXPECT_TRUE(Json::parse(redo.out)["ok"]);
  EXPECT_EQ(cli.claudeSettings(), after);

  auto original = cli.run({"undo", "claude-code", "--original"});
  EXPECT_EQ(original.exitCode, 0) << original.err;
  EXPECT_NE(original.out.find("claude-code：已回到最初的状态（备份 "), std::string::npos) << original.out;
  EXPECT_EQ(cli.claudeSettings(), R"({"theme":"dark"})");
  auto sized = cli.run({"backups", "claude-code"});
  EXPECT_NE(sized.out.find(cli.home.path(".claude/settings.json") + "  写入前 16 B，写入后 "), std::string::npos) << sized.out;

  auto nothing = cli.run({"undo", "codex"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, "codex：撤销失败 该客户端没有备份\n");
  EXPECT_EQ(cli.run({"backups", "codex"}).out, "codex：没有备份\n");
  EXPECT_EQ(cli.run({"backups", "codex", "--json"}).out, "null\n");
}

TEST(Cli, AFailedWriteFailsTheRunAndKeepsTheFile) {
  Cli cli;
  cli.home.write(".claude/settings.json", "{not json");
  auto f = cli.run({"apply", "claude-code", "codex"}, true);
  EXPECT_EQ(f.exitCode, 1);
  EXPECT_NE(f.out.find("claude-code：写入失败 "), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("codex：已写入"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("完成：1 成功，1 失败"), std::string::npos) << f.out;
  EXPECT_EQ(cli.claudeSettings(), "{not json");
}

// When only the record cannot be saved (a folder where state.json goes), the
// files are written, or put back, all the same: the run reports them done,
// warns about the record and exits 0; the local API says the same.
TEST(Cli, AFailedRecordIsAWarningNotAFailure) {
  Cli cli;
  std::filesystem::create_directories(cli.home.dataDir() + "/state.json");
  auto written = cli.run({"apply", "claude-code"}, true);
  EXPECT_EQ(written.exitCode, 0) << written.out << written.err;
  EXPECT_NE(written.out.find("claude-code：已写入（备份 "), std::string::npos) << written.out;
  EXPECT_NE(written.out.find("\nclaude-code：文件已写入，但写入记录没能保存："), std::string::npos) << written.out;
  EXPECT_NE(written.out.find("已写入 1 个客户端"), std::string::npos) << written.out;
  EXPECT_NE(cli.claudeSettings().find(kKey), std::string::npos);

  auto undo = cli.run({"undo", "claude-code"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("\nclaude-code：文件已恢复，但写入记录没能保存："), std::string::npos) << undo.out;
  EXPECT_EQ(cli.claudeSettings(), R"({"theme":"dark"})");

  const Json body = {{"base", cli.relay.base()}, {"key", kKey}, {"models", {"gpt-5"}},
                     {"items", {{{"id", "claude-code"}, {"model", "gpt-5"}}}}};
  const Json page = Json::parse(cli.post("/api/apply", body.dump())->body)["claude-code"];
  EXPECT_EQ(page["ok"], true);
  EXPECT_TRUE(page["warning"].get<std::string>().starts_with("文件已写入，但写入记录没能保存：")) << page.dump();
  auto restore = cli.post("/api/restore", R"({"id":"claude-code","mode":"before"})");
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->status, 200);
  const Json undone = Json::parse(restore->body);
  EXPECT_EQ(undone.begin().key(), "mode");
  EXPECT_TRUE(undone["warning"].get<std::string>().starts_with("文件已恢复，但写入记录没能保存：")) << restore->body;
}

TEST(Cli, CheckTriesTheWrittenSettings) {
  Cli cli;
  ASSERT_EQ(cli.run({"apply", "claude-code"}, true).exitCode, 0);
  cli.relay.route("/v1/messages", 200, "{}");
  auto ok = cli.run({"check", "claude-code"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_NE(ok.out.find("claude-code：测试通过"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("密钥 sk-…abcd"), std::string::npos) << ok.out;
  EXPECT_NE(ok.err.find("正在用 claude-code 的配置测试中转站"), std::string::npos);
  cli.relay.route("/v1/messages", 401, "no");
  auto refused = cli.run({"check", "claude-code"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("失败：中转站返回 401：no"), std::string::npos) << refused.out;
}

TEST(Cli, ExitStatus) {
  Cli cli;
  struct Case {
    std::vector<std::string> args;
    bool withBase;
    int exit;
    std::string err;  // part of standard error
  };
  const Case cases[] = {
      {{"scan"}, false, 0, ""},
      {{"--version"}, false, 0, ""},
      {{"scan", "--bogus"}, false, 2, "scan 没有选项 --bogus\n"},
      {{"scna"}, false, 2, "未知子命令 scna\n子命令：scan、models、apply、undo、redo、detach、backups、check、sync、login、logout、help\n"},
      {{"-serve", "scna"}, false, 2, "未知子命令 scna"},
      {{"models", "--base", "r.example"}, false, 2, "地址要以 http:// 或 https:// 开头：r.example\n"},
      {{"models", "--base", "ftp://r.example"}, false, 2, "地址要以 http:// 或 https:// 开头"},
      {{"apply", "nope"}, true, 2, "未知客户端：nope"},
      {{"undo", "nope"}, false, 2, "未知客户端：nope"},
      {{"apply", "claude-code", "--key", kKey}, true, 2, "VELTO_KEY"},
      {{"apply", "claude-code", "--model", "no-such-model"}, true, 1, "所选模型不在当前站点清单中"},
      {{"apply", "--all-installed", "--dry-run"}, true, 0, ""},
      {{"models", "--base", "http://127.0.0.1:" + std::to_string(closedPort())}, false, 1, "连不上中转站"},
      {{"undo", "claude-code"}, false, 1, "没有备份"},
      {{"check", "pi"}, false, 1, "尚未接入中转站"},
  };
  for (const auto& c : cases) {
    auto f = cli.run(c.args, c.withBase);
    EXPECT_EQ(f.exitCode, c.exit) << c.args[0] << " " << f.err;
    EXPECT_NE(f.err.find(c.err), std::string::npos) << f.err;
    if (c.exit == 2) {  // the message and the hint, not the whole usage
      EXPECT_TRUE(f.err.ends_with("\nvelto-onboard help 查看用法\n")) << f.err;
      EXPECT_EQ(f.err.find("通用选项"), std::string::npos) << f.err;
    }
  }
  EXPECT_EQ(cli.run({"--version"}).out, "velto-onboard 1.0.0\n");
  EXPECT_EQ(cli.run({"help"}).exitCode, 0);
}

TEST(Cli, SyncTellsTheStaleClientsAndUpdatesThem) {
  Cli cli;
  cli.home.write(".codex/.keep", "");
  auto none = cli.run({"sync", "--check"}, true);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "本机没有已托管的客户端\n");
  ASSERT_EQ(cli.run({"apply", "codex"}, true).exitCode, 0);
  auto inStep = cli.run({"sync", "--check"}, true);
  EXPECT_EQ(inStep.exitCode, 0) << inStep.err;
  EXPECT_NE(inStep.out.find("codex  Codex   已同步  gpt-5"), std::string::npos) << inStep.out;
  EXPECT_TRUE(inStep.out.ends_with("已托管的客户端都已同步\n")) << inStep.out;

  Json added = Json::parse(kCatalog);
  added["data"].push_back({{"id", "kimi-k2"}});
  cli.relay.respond(200, added.dump());
  const auto before = listing(cli.home.home());
  auto stale = cli.run({"sync", "--check"}, true);
  EXPECT_EQ(stale.exitCode, 3) << stale.err;
  EXPECT_NE(stale.out.find("codex  Codex   需更新  gpt-5  中转站新增 1 个模型（kimi-k2）"), std::string::npos)
      << stale.out;
  EXPECT_TRUE(stale.out.ends_with("1 个客户端需要更新\n")) << stale.out;
  auto json = cli.run({"sync", "--check", "--json"}, true);
  EXPECT_EQ(json.exitCode, 3);
  EXPECT_EQ("200 " + json.out,
            cli.httpBody(cli.post("/api/sync", Json{{"base", cli.relay.base()}, {"key", kKey}, {"dryRun", true}}.dump())));
  auto dry = cli.run({"sync", "--dry-run"}, true);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("== codex（模型 gpt-5）\n--- "), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("kimi-k2"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("（预览：密钥已遮住，没有写入任何文件）"), std::string::npos);
  EXPECT_EQ(listing(cli.home.home()), before);

  auto written = cli.run({"sync"}, true);
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_NE(written.out.find("codex  Codex   已更新（备份 " + loadState().at("codex").Backup + "）"), std::string::npos)
      << written.out;
  EXPECT_TRUE(written.out.ends_with("已更新 1 个客户端\n")) << written.out;
  EXPECT_EQ(cli.run({"sync", "--check"}, true).exitCode, 0);

  cli.relay.respond(401, "bad key");
  auto failed = cli.run({"sync", "--check"}, true);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("验证失败：中转站返回 401：bad key"), std::string::npos) << failed.err;
}

TEST(Cli, TheKeyComesFromTheEnvironmentOrStandardInputOnly) {
  Cli cli;
  auto refused = cli.run({"models", "--key=" + kKey}, true);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--key-stdin"), std::string::npos);
  EXPECT_EQ(cli.relay.requestCount(), 0);

  auto piped = velto::testing::runWithInput(cli.argv({"models", "--key-stdin"}, true), "  sk-from-stdin-0000\n", 60);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(cli.relay.lastAuthorization(), "Bearer sk-from-stdin-0000");
  EXPECT_EQ(piped.out.find("sk-from-stdin-0000"), std::string::npos);

  auto empty = velto::testing::runWithInput(cli.argv({"models", "--key-stdin"}, true), "", 60);
  EXPECT_EQ(empty.exitCode, 2);

  // Whatever is piped in, at most a key's worth is read: more is not a key.
  const int before = cli.relay.requestCount();
  auto flood = velto::testing::runWithInput(cli.argv({"models", "--key-stdin"}, true), std::string(60000, 'k'), 60);
  EXPECT_EQ(flood.exitCode, 2);
  EXPECT_NE(flood.err.find("标准输入里的内容超过 4 KiB，不像是密钥"), std::string::npos) << flood.err;
  {
    ScopedEnv longKey("VELTO_KEY", std::string(5000, 'k'));
    auto tooLong = cli.run({"models"}, true);
    EXPECT_EQ(tooLong.exitCode, 2);
    EXPECT_NE(tooLong.err.find("密钥过长：上限 4 KiB"), std::string::npos) << tooLong.err;
  }
  EXPECT_EQ(cli.relay.requestCount(), before);

  // Without VELTO_KEY: the remembered address and key.
  ScopedEnv noKey("VELTO_KEY", std::nullopt);
  cli.home.write("Library/Application Support/velto-onboard/settings.json",
                 Json{{"base", cli.relay.base()}, {"key", "sk-remembered-1111"}}.dump());
  auto remembered = cli.run({"models"});
  EXPECT_EQ(remembered.exitCode, 0) << remembered.err;
  EXPECT_EQ(cli.relay.lastAuthorization(), "Bearer sk-remembered-1111");
}

TEST(Cli, TheKeyNeverShowsWhereItDoesNotBelong) {
  Cli cli;
  // Cli::run fails the test whenever the key shows in either stream.
  const std::vector<std::string> misplaced[] = {
      {"models", "--key:" + kKey}, {"models", "---key=" + kKey}, {"models", "--api-key", kKey},
      {"models", kKey},            {"apply", kKey},              {kKey},
      {"scan", "--json=" + kKey},  {"apply", "codex", "--" + kKey},
  };
  for (const auto& args : misplaced) {
    auto f = cli.run(args, true);
    EXPECT_EQ(f.exitCode, 2) << args[0] << " " << f.err;
  }
  EXPECT_EQ(cli.relay.requestCount(), 0);

  // A relay that quotes the key, for models and for apply.
  cli.relay.respond(401, "invalid key " + kKey);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"models"}, {"apply", "claude-code"}}) {
    auto f = cli.run(args, true);
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_NE(f.err.find("验证失败：中转站返回 401：invalid key sk-…abcd\n"), std::string::npos) << f.err;
  }

  ScopedEnv huge("VELTO_KEY", "sk-" + std::string(4096, 'a'));
  auto tooLong = cli.run({"models"}, true);
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_EQ(tooLong.err, "密钥过长：上限 4 KiB\nvelto-onboard help 查看用法\n");
  EXPECT_EQ(cli.relay.requestCount(), 2);
}

TEST(Cli, AnAddressPublishedWithV1IsTakenWithoutIt) {
  Cli cli;
  auto f = cli.run({"models", "--base", cli.relay.base() + "/v1/"});
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(cli.relay.lastPath(), "/v1/models");
  EXPECT_NE(f.out.find("（" + cli.relay.base() + "，密钥 "), std::string::npos) << f.out;

  auto written = cli.run({"apply", "claude-code", "--base", cli.relay.base() + "/v1"});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_NE(cli.claudeSettings().find("\"ANTHROPIC_BASE_URL\": \"" + cli.relay.base() + "\""), std::string::npos)
      << cli.claudeSettings();
}

TEST(Cli, WithoutAnAddressTheFailureNamesTheDefaultAndHowToGiveOne) {
  Cli cli;
  // The default address is on the internet: a proxy that refuses keeps the test off it.
  const std::string refusing = "http://127.0.0.1:" + std::to_string(closedPort());
  ScopedEnv p1("https_proxy", refusing), p2("HTTPS_PROXY", refusing), p3("http_proxy", refusing),
      p4("HTTP_PROXY", refusing), p5("no_proxy", std::nullopt), p6("NO_PROXY", std::nullopt);
  auto f = cli.run({"models"});
  EXPECT_EQ(f.exitCode, 1);
  EXPECT_NE(f.err.find(std::string("试的是缺省地址 ") + kBuiltInBase + "；请用 --base 地址 给出，或用 velto-onboard login"),
            std::string::npos)
      << f.err;
}

// Whether each text is in `out`, in this order.
::testing::AssertionResult inOrder(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& t : texts) {
    at = out.find(t, at);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << t << "\n" << out;
    at += t.size();
  }
  return ::testing::AssertionSuccess();
}

// A written client's overrides with their places, then its warnings, then its
// notes: after the write, in the scan and with the check; apply --json carries
// them as the endpoint does. The values set there never show.
TEST(Cli, OverridesWarningsAndNotesFollowTheWriteTheScanAndTheCheck) {
  Cli cli;
  // The key goes along beside the written one (a note); the switch takes Claude Code elsewhere (a warning).
  cli.home.write(".bashrc", "# shell\n\nexport ANTHROPIC_API_KEY=sk-other-000000000000\nexport CLAUDE_CODE_USE_BEDROCK=1\n");
  const std::string overrides =
      "\nclaude-code：覆盖变量 ANTHROPIC_API_KEY（~/.bashrc 第 3 行）、CLAUDE_CODE_USE_BEDROCK（~/.bashrc 第 4 行）";
  const std::string warning = "\nclaude-code：~/.bashrc 第 4 行设置了 CLAUDE_CODE_USE_BEDROCK：Claude Code 会改走那家云服务";
  const std::string note = "\nclaude-code：注：~/.bashrc 第 3 行设置了 ANTHROPIC_API_KEY：Claude Code 会把它作为 x-api-key";

  auto written = cli.run({"apply", "claude-code", "codex"}, true);
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_TRUE(inOrder(written.out, {"claude-code：已写入（备份 ", overrides, warning, note, "\ncodex：已写入"}));
  EXPECT_EQ(written.out.find("codex：~/.bashrc"), std::string::npos) << written.out;
  EXPECT_EQ(written.out.find("codex：覆盖变量"), std::string::npos) << written.out;

  auto scan = cli.run({"scan"});
  EXPECT_NE(scan.out.find("ANTHROPIC_API_KEY（~/.bashrc 第 3 行）、CLAUDE_CODE_USE_BEDROCK（~/.bashrc 第 4 行）"),
            std::string::npos)
      << scan.out;
  EXPECT_TRUE(inOrder(scan.out, {warning, note, "\n本机 "}));

  auto check = cli.run({"check", "claude-code"});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(inOrder(check.out, {"claude-code：测试失败：", warning, note}));

  auto json = cli.run({"apply", "claude-code", "--json"}, true);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const Json body = {{"base", cli.relay.base()},
                     {"key", kKey},
                     {"models", {"gpt-5", "claude-sonnet-4-5"}},
                     {"rates", {{"gpt-5", "1x"}}},
                     {"items", {{{"id", "claude-code"}, {"model", "claude-sonnet-4-5"}}}}};
  auto endpoint = cli.post("/api/apply", body.dump());
  ASSERT_TRUE(endpoint && endpoint->status == 200) << cli.httpBody(endpoint);
  Json fromCli = Json::parse(json.out)["claude-code"], fromApi = Json::parse(endpoint->body)["claude-code"];
  fromCli.erase("backup");
  fromApi.erase("backup");
  EXPECT_EQ(fromCli, fromApi);
  EXPECT_EQ(fromCli["overrides"], Json::parse(R"([{"line":3,"name":"ANTHROPIC_API_KEY","source":"~/.bashrc"},)"
                                              R"({"line":4,"name":"CLAUDE_CODE_USE_BEDROCK","source":"~/.bashrc"}])"));
  ASSERT_EQ(fromCli["warnings"].size(), 1u) << fromCli;
  EXPECT_TRUE(fromCli["warnings"][0].get<std::string>().starts_with("~/.bashrc 第 4 行设置了 CLAUDE_CODE_USE_BEDROCK："));
  ASSERT_EQ(fromCli["notes"].size(), 1u) << fromCli;
  EXPECT_TRUE(fromCli["notes"][0].get<std::string>().starts_with("~/.bashrc 第 3 行设置了 ANTHROPIC_API_KEY："));
  for (const auto* out : {&written.out, &scan.out, &check.out, &json.out, &endpoint->body})
    EXPECT_EQ(out->find("sk-other"), std::string::npos) << *out;
}

// The base as the client's files give it may carry a password or a key: the
// check shows it masked, once, in its text and its JSON.
TEST(Cli, CheckMasksACredentialInTheBase) {
  Cli cli;
  ASSERT_EQ(cli.run({"apply", "claude-code"}, true).exitCode, 0);
  cli.relay.route("/v1/messages", 200, "{}");
  const std::string hostPort = cli.relay.base().substr(std::string("http://").size());
  const std::string secret = "sk-in-base-0123456789";
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:" + secret + "@" + hostPort, "http://user:sk-…6789@" + hostPort},
      {"http://" + hostPort + "?token=" + secret, "http://" + hostPort + "?token=sk-…6789"},
  };
  for (const auto& [base, shown] : cases) {
    Json settings = Json::parse(cli.claudeSettings());
    settings["env"]["ANTHROPIC_BASE_URL"] = base;
    cli.home.write(".claude/settings.json", settings.dump());
    auto text = cli.run({"check", "claude-code"});
    auto json = cli.run({"check", "claude-code", "--json"});
    EXPECT_NE(text.out.find("地址 " + shown + "，"), std::string::npos) << text.out;
    EXPECT_EQ(Json::parse(json.out)["base"], shown) << json.out;
    for (const auto& out : {text.out, text.err, json.out}) EXPECT_EQ(out.find(secret), std::string::npos) << out;
  }
}

TEST(Cli, LoginRemembersWhatLaterCommandsUseAndLogoutForgetsIt) {
  Cli cli;
  WithoutSessionBus noBus(cli.home.home());  // the owner-only file stands in for the keychain
  const std::string settings = cli.home.dataDir() + "/settings.json";

  cli.relay.respond(401, "no");
  auto refused = cli.run({"login", "--base", cli.relay.base()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(settings)) << "an unverified key was remembered";

  cli.relay.respond(200, kCatalog);
  auto login = cli.run({"login", "--base", cli.relay.base() + "/v1/"});
  ASSERT_EQ(login.exitCode, 0) << login.err;
  EXPECT_NE(login.out.find("已记住地址和密钥"), std::string::npos) << login.out;
  const auto saved = Json::parse(slurp(settings));
  EXPECT_EQ(saved["base"], cli.relay.base());
  EXPECT_EQ(saved["key"], kKey);
  EXPECT_EQ(velto::testing::modeOf(settings), 0600u);

  {
    ScopedEnv noKey("VELTO_KEY", std::nullopt);
    cli.relay.respond(200, kCatalog);
    auto models = cli.run({"models"});
    EXPECT_EQ(models.exitCode, 0) << models.err;
    EXPECT_EQ(cli.relay.lastAuthorization(), "Bearer " + kKey);

    auto fromStdin = velto::testing::runWithInput(cli.argv({"login", "--key-stdin", "--json"}), "sk-next-key-000000\n", 60);
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, "{\"ok\":true,\"saved\":true}\n");
    EXPECT_EQ(Json::parse(slurp(settings))["key"], "sk-next-key-000000");

    auto noneGiven = cli.run({"login"});  // standard input is no terminal: nothing to ask
    EXPECT_EQ(noneGiven.exitCode, 2);
    EXPECT_NE(noneGiven.err.find("没有密钥"), std::string::npos) << noneGiven.err;
  }

  auto logout = cli.run({"logout"});
  EXPECT_EQ(logout.exitCode, 0) << logout.err;
  EXPECT_EQ(logout.out, "已忘掉记住的地址和密钥\n");
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_EQ(cli.run({"logout"}).out, "没有记住的地址和密钥\n");
  EXPECT_EQ(cli.run({"logout", "--json"}).out, "{\"base\":\"\",\"key\":\"\"}\n");
}

TEST(Cli, ColourOnlyOnATerminalWithoutNoColor) {
  Cli cli;
  auto terminal = velto::testing::runInTerminal(cli.argv({"scan"}), 60);
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_NE(terminal.out.find("\x1b["), std::string::npos) << terminal.out;
  ScopedEnv noColor("NO_COLOR", "1");
  auto plain = velto::testing::runInTerminal(cli.argv({"scan"}), 60);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_NE(plain.out.find("claude-code"), std::string::npos);
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos) << plain.out;
}

// Without HOME the account's home from the system's user record is used,
// never the current directory; without either the program refuses.
TEST(Cli, WithoutHomeTheAccountsHomeOrARefusal) {
  Cli cli;
  const std::string account = velto::accountHome();
  ASSERT_FALSE(account.empty());
  {
    ScopedEnv noHome("HOME", std::nullopt), noOverride("VELTO_ONBOARD_HOME", std::nullopt),
        data("VELTO_ONBOARD_DATA", cli.home.dataDir()), noCodexHome("CODEX_HOME", std::nullopt);
    auto f = cli.run({"apply", "codex", "--dry-run"}, true);
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_NE(f.out.find("\n" + account + "/.codex/config.toml"), std::string::npos) << f.out;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an account without a user record";
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::unsetenv("HOME");
    ::unsetenv("VELTO_ONBOARD_HOME");
    if (::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(99);
    ::execl(VELTO_BINARY, VELTO_BINARY, "scan", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_NE(text.find("找不到用户主目录"), std::string::npos) << text;
}
