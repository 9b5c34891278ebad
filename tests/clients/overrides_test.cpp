#include "clients/overrides.hpp"

#include <gtest/gtest.h>

#include "clients/buddy_fixtures.hpp"
#include "clients/verdict.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::clientByID;
using testing::ScopedEnv;
using testing::TempHome;

// The variables these tests look for, cleared so the machine's own do not leak in.
struct CleanEnvironment {
  ScopedEnv codex{"CODEX_HOME", std::nullopt};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv key{"ANTHROPIC_API_KEY", std::nullopt};
  ScopedEnv bedrock{"CLAUDE_CODE_USE_BEDROCK", std::nullopt};
  ScopedEnv vertex{"CLAUDE_CODE_USE_VERTEX", std::nullopt};
  ScopedEnv foundry{"CLAUDE_CODE_USE_FOUNDRY", std::nullopt};
};

TEST(Overrides, FoundInStartUpFilesAndTheEnvironmentAndNeverShowingAKey) {
  CleanEnvironment clean;
  TempHome t;
  t.write(".zshrc", "# tools\nexport CODEX_HOME=\"$HOME/work/codex\"\nwork() { export CLAUDE_CONFIG_DIR=/tmp/x; }\n");
  t.write(".bashrc", "CODEX_HOME=/opt/codex codex exec\n");  // one command only
  t.write(".config/fish/config.fish", "set -gx CLAUDE_CONFIG_DIR /srv/claude\n");
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-from-the-shell-1234");

  const Client codex = clientByID("codex");
  const auto codexFound = findOverrides(codex, t.home());
  ASSERT_EQ(codexFound.size(), 1u);
  EXPECT_EQ(codexFound[0].Source, "~/.zshrc");
  EXPECT_EQ(codexFound[0].Line, 2);
  EXPECT_EQ(codexFound[0].Value, t.path("work/codex"));

  const Client claude = clientByID("claude-code");
  OrderedJson row = OrderedJson::object();
  row["id"] = "claude-code";
  addOverrideMembers(row, claude, t.home(), true);
  const std::string text = row.dump();
  EXPECT_EQ(text,
            R"({"id":"claude-code","overrides":[)"
            R"({"line":null,"name":"ANTHROPIC_API_KEY","source":"环境变量"},)"
            R"({"line":1,"name":"CLAUDE_CONFIG_DIR","source":"~/.config/fish/config.fish"}],)"
            R"("warnings":["环境变量 ANTHROPIC_API_KEY 已设置：Claude Code 会用它作为密钥",)"
            R"("~/.config/fish/config.fish 第 1 行设置了 CLAUDE_CONFIG_DIR：Claude Code 会读 /srv/claude/settings.json，)"
            R"(那里没有中转站的设置"],"notes":null})");
  EXPECT_EQ(text.find("sk-from"), std::string::npos);

  OrderedJson absent = OrderedJson::object();
  addOverrideMembers(absent, claude, t.home(), false);  // not installed: nothing to say
  EXPECT_EQ(absent.dump(), R"({"overrides":null,"warnings":null,"notes":null})");
  addOverrideMembers(absent, clientByID("zcode"), t.home(), true);
  EXPECT_EQ(absent.dump(), R"({"overrides":null,"warnings":null,"notes":null})");
}

TEST(Overrides, AConfigDirectoryWeFollowedStillWarnsAboutAppsStartedWithoutIt) {
  CleanEnvironment clean;
  TempHome t;
  ScopedEnv real("VELTO_ONBOARD_HOME", std::nullopt);  // let the client follow its own variable
  ScopedEnv codexHome("CODEX_HOME", t.path("alt-codex"));
  const Client codex = clientByID("codex");
  const auto found = findOverrides(codex, t.home());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Source, kEnvironmentSource);
  EXPECT_EQ(remarksOf(codex, t.home(), found).Warnings,
            std::vector<std::string>{"环境变量 CODEX_HOME 已设置：这里已按它写入 Codex 的配置；不带这个变量启动的 Codex"
                                     "（例如从程序坞或访达打开）仍会读默认位置的配置"});
}

}  // namespace
}  // namespace velto
