#include <gtest/gtest.h>

#include "cli/args.hpp"
#include "cli/table.hpp"

using namespace velto;

TEST(CliArgs, ParsesSubcommandsAndTheirOptions) {
  auto p = parseCli({"apply", "codex", "--model", "m1", "-dry-run", "claude-code", "--base=http://x", "--json"});
  ASSERT_EQ(p.exitCode, -1) << p.output;
  EXPECT_EQ(p.args.command, "apply");
  EXPECT_EQ(p.args.clients, (std::vector<std::string>{"codex", "claude-code"}));
  EXPECT_EQ(p.args.model, "m1");
  EXPECT_EQ(p.args.base, "http://x");
  EXPECT_TRUE(p.args.dryRun && p.args.json);
  EXPECT_FALSE(p.args.allInstalled || p.args.keyStdin);

  p = parseCli({"apply", "--all-installed", "-model=m", "--key-stdin", "--dry-run=false", "--", "-odd"});
  ASSERT_EQ(p.exitCode, -1) << p.output;
  EXPECT_TRUE(p.args.allInstalled && p.args.keyStdin);
  EXPECT_FALSE(p.args.dryRun);
  EXPECT_EQ(p.args.clients, std::vector<std::string>{"-odd"});

  p = parseCli({"detach", "--all-managed", "codex", "--dry-run", "qwen"});
  ASSERT_EQ(p.exitCode, -1) << p.output;
  EXPECT_TRUE(p.args.allManaged && p.args.dryRun);
  EXPECT_EQ(p.args.clients, (std::vector<std::string>{"codex", "qwen"}));

  p = parseCli({"sync", "--check", "--dry-run", "--base", "http://x"});
  ASSERT_EQ(p.exitCode, -1) << p.output;
  EXPECT_TRUE(p.args.checkOnly && p.args.dryRun);
  EXPECT_EQ(p.args.base, "http://x");
}

TEST(CliArgs, ExitStatusOfEachMistake) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  const Case cases[] = {
      {{"help"}, 0, "用法"},
      {{"scan", "--help"}, 0, "用法"},
      {{"--version"}, 0, "velto-onboard 1.0.0\n"},
      {{"-version"}, 0, "velto-onboard 1.0.0\n"},
      {{"scan", "codex"}, 2, "scan 不带客户端名"},
      {{"undo"}, 2, "要且只要一个客户端名"},
      {{"check", "a", "b"}, 2, "要且只要一个客户端名"},
      {{"apply"}, 2, "--all-installed"},
      {{"apply", "codex", "--model"}, 2, "缺少取值"},
      {{"scan", "--dry-run"}, 2, "没有选项"},
      {{"scan", "--json=maybe"}, 2, "不是布尔值"},
      {{"models", "--key", "sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"models", "--key=sk-secret-123456"}, 2, "--key-stdin"},
      {{"apply", "codex", "-key", "sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"models", "--key:sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"models", "---key=sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"models", "--Token", "sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"models", "sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"apply", "--", "sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"sk-secret-123456"}, 2, "VELTO_KEY"},
      {{"scan", "--json=sk-secret-123456"}, 2, "不是布尔值：sk-…3456"},
      {{"scan", "--sk-secret-123456"}, 2, "scan 没有选项（像是密钥，不回显）"},
      {{"scan", "--bogus:sk-secret-123456"}, 2, "scan 没有选项 --bogus\n"},
      {{"scna"}, 2, "未知子命令 scna\n"},
      {{"login", "codex"}, 2, "login 不带客户端名：codex"},
      {{"logout", "--base", "http://x"}, 2, "logout 没有选项 --base"},
      {{"sync", "codex"}, 2, "sync 不带客户端名：codex"},
      {{"sync", "--model", "m"}, 2, "sync 没有选项 --model"},
      {{"apply", "codex", "--check"}, 2, "apply 没有选项 --check"},
      {{"detach"}, 2, "detach 要移除哪些客户端？给出名字，或加 --all-managed"},
      {{"detach", "codex", "--model", "m"}, 2, "detach 没有选项 --model"},
      {{"undo", "codex", "--all-managed"}, 2, "undo 没有选项 --all-managed"},
  };
  for (const auto& c : cases) {
    auto p = parseCli(c.args);
    EXPECT_EQ(p.exitCode, c.exit) << c.args[0];
    EXPECT_NE(p.output.find(c.says), std::string::npos) << p.output;
    EXPECT_EQ(p.output.find("sk-secret"), std::string::npos) << "the key echoed: " << p.output;
    if (c.exit == 2) {
      EXPECT_TRUE(p.output.ends_with("\nvelto-onboard help 查看用法\n")) << p.output;
    }
  }
  EXPECT_TRUE(isSubcommand("scan") && isSubcommand("help") && isSubcommand("--version"));
  EXPECT_FALSE(isSubcommand("-serve") || isSubcommand("--help") || isSubcommand("-port"));
}

TEST(CliTable, AlignsWideCharactersAsTwoColumns) {
  EXPECT_EQ(displayWidth("abc"), 3u);
  EXPECT_EQ(displayWidth("已托管"), 6u);
  EXPECT_EQ(displayWidth("Kimi Code（x）"), 14u);  // full-width brackets
  EXPECT_EQ(displayWidth("—"), 1u);
  const std::string table = renderTable({"ID", "状态"}, {{{"claude-code"}, {"已托管"}}, {{"pi"}, {"未安装"}}}, Painter{});
  EXPECT_EQ(table,
            "ID           状态\n"
            "claude-code  已托管\n"
            "pi           未安装\n");
  const std::string tinted = renderTable({"a", "b"}, {{{"x", Tint::Green}, {"y"}}}, Painter{true});
  EXPECT_NE(tinted.find("\x1b[32mx\x1b[0m  y"), std::string::npos) << tinted;
}

TEST(CliArgs, OptionsMayComeBeforeTheSubcommand) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<Args> cli;  // nothing: the page's own options
  } cases[] = {
      {{"--json", "scan"}, Args{"scan", "--json"}},
      {{"--base", "http://x", "apply", "codex"}, Args{"apply", "--base", "http://x", "codex"}},
      {{"-model=m", "--dry-run", "apply", "codex"}, Args{"apply", "-model=m", "--dry-run", "codex"}},
      {{"--key", "sk-secret-123456"}, Args{"--key", "sk-secret-123456"}},  // refused there
      {{"-serve", "-port", "8080"}, std::nullopt},
      {{"--json", "-serve"}, std::nullopt},
      {{"--json", "nosuch"}, Args{"nosuch", "--json"}},  // refused there as no subcommand
      {{"-serve", "-port", "8080", "scna"}, Args{"scna", "-serve", "-port", "8080"}},
      {{"-port=1", "--", "scna"}, Args{"scna", "-port=1", "--"}},
      {{"-serve", "--"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cliArguments(c.args), c.cli) << c.args.size();
  const auto refused = parseCli(*cliArguments({"--key", "sk-secret-123456", "models"}));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.output.find("VELTO_KEY"), std::string::npos);
  EXPECT_EQ(refused.output.find("sk-secret"), std::string::npos);
}
