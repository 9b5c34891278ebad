#include "clients/overrides.hpp"

#include <gtest/gtest.h>

#include "clients/buddy_fixtures.hpp"
#include "clients/verdict.hpp"
#include "platform/session_env.hpp"
#include "support/scoped_env.hpp"
#include "support/system.hpp"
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
  VELTO_POSIX_ONLY("the shell start-up files there set POSIX paths such as /srv/claude");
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
  const auto claudeFound = findOverrides(claude, t.home());
  ASSERT_EQ(claudeFound.size(), 2u);
  EXPECT_EQ(claudeFound[0].Name, "ANTHROPIC_API_KEY");
  EXPECT_EQ(claudeFound[0].Source, kEnvironmentSource);
  EXPECT_EQ(claudeFound[0].Line, std::nullopt);
  EXPECT_EQ(claudeFound[1].Name, "CLAUDE_CONFIG_DIR");
  EXPECT_EQ(claudeFound[1].Source, "~/.config/fish/config.fish");
  EXPECT_EQ(claudeFound[1].Line, 1);
  const clientRemarks remarks = remarksOf(claude, t.home(), claudeFound);
  EXPECT_EQ(remarks.Warnings,
            (std::vector<std::string>{"环境变量 ANTHROPIC_API_KEY 已设置：Claude Code 会用它作为密钥",
                                      "~/.config/fish/config.fish 第 1 行设置了 CLAUDE_CONFIG_DIR：Claude Code 会读 "
                                      "/srv/claude/settings.json，那里没有中转站的设置"}));
  EXPECT_TRUE(remarks.Notes.empty());
  for (const auto& w : remarks.Warnings) EXPECT_EQ(w.find("sk-from"), std::string::npos);

  EXPECT_TRUE(findOverrides(clientByID("zcode"), t.home()).empty());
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
            std::vector<std::string>{std::string("环境变量 CODEX_HOME 已设置：这里已按它写入 Codex 的配置；"
                                                 "不带这个变量启动的 Codex（例如") +
                                     desktopStartExample() + "）仍会读默认位置的配置"});
}

}  // namespace
}  // namespace velto
