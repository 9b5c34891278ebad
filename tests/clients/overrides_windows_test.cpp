// Overrides on Windows: the registry's environment and the PowerShell profiles
// take the place of launchd and the zsh and fish files.
#include <gtest/gtest.h>

#include "clients/buddy_fixtures.hpp"
#include "clients/overrides.hpp"
#include "clients/verdict.hpp"
#include "support/registry_value.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::clientByID;
using testing::registryScope;
using testing::ScopedEnv;
using testing::ScopedRegistryValue;
using testing::TempHome;

constexpr const char* kProfile = "Documents/PowerShell/Microsoft.PowerShell_profile.ps1";

TEST(WindowsOverrides, TheUsersRegistryAndAProfileAreReportedWithTheirPlaces) {
  ScopedEnv codexHome("CODEX_HOME", std::nullopt);
  ScopedEnv qwenHome("QWEN_HOME", std::nullopt);
  TempHome t;
  ScopedRegistryValue registry(registryScope::user, "CODEX_HOME", t.path("elsewhere/codex"));
  ASSERT_TRUE(registry.ok());
  t.write(kProfile,
          "# 工具\r\nfunction Use-Qwen { $env:QWEN_HOME = 'D:/qwen' }\r\n$env:qwen_home = \"$HOME/qwen\"\r\n");

  const Client codex = clientByID("codex");
  const auto codexFound = findOverrides(codex, t.home());
  ASSERT_EQ(codexFound.size(), 1u);
  EXPECT_EQ(codexFound[0].Source, kUserRegistrySource);
  EXPECT_EQ(codexFound[0].Value, t.path("elsewhere/codex"));
  EXPECT_EQ(overridePlace(codexFound[0]), "用户环境变量（注册表 HKCU\\Environment）");
  EXPECT_EQ(overrideSetting(codexFound[0]), "用户环境变量 CODEX_HOME 已设置（注册表 HKCU\\Environment）");
  // Under a test home only the home's own files may move a client.
  EXPECT_EQ(environmentOf(codex, t.home(), codexFound).at("CODEX_HOME"), "");

  const Client qwen = clientByID("qwen");
  const auto qwenFound = findOverrides(qwen, t.home());
  ASSERT_EQ(qwenFound.size(), 1u);
  EXPECT_EQ(qwenFound[0].Name, "QWEN_HOME");
  EXPECT_EQ(qwenFound[0].Source, "~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1");
  EXPECT_EQ(qwenFound[0].Line, 3);
  EXPECT_EQ(qwenFound[0].Value, t.path("qwen"));
  EXPECT_EQ(environmentOf(qwen, t.home(), qwenFound).at("QWEN_HOME"), t.path("qwen"));
  const auto warnings = remarksOf(qwen, t.home(), qwenFound).Warnings;
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(warnings[0].starts_with(
      "~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1 第 3 行设置了 QWEN_HOME：Qwen Code 会读 " + t.path("qwen")))
      << warnings[0];
}

TEST(WindowsOverrides, TheUsersRegistryValueWinsOverTheMachinesAndAStartUpFileOverBoth) {
  TempHome t;
  ScopedEnv real("VELTO_ONBOARD_HOME", std::nullopt);  // let the registry count
  ScopedEnv key("ANTHROPIC_API_KEY", std::nullopt);
  ScopedEnv config("CLAUDE_CONFIG_DIR", std::nullopt);
  ScopedRegistryValue machine(registryScope::machine, "ANTHROPIC_API_KEY", "sk-machine");
  if (!machine.ok()) GTEST_SKIP() << "the machine's environment cannot be written here";
  ScopedRegistryValue user(registryScope::user, "ANTHROPIC_API_KEY", "sk-user");
  ASSERT_TRUE(user.ok());

  const Client claude = clientByID("claude-code");
  auto found = findOverrides(claude, t.home());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Source, kMachineRegistrySource);
  EXPECT_EQ(overrideSetting(found[0]), "系统环境变量 ANTHROPIC_API_KEY 已设置（注册表 "
                                       "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment）");
  EXPECT_EQ(found[1].Source, kUserRegistrySource);
  EXPECT_EQ(environmentOf(claude, t.home(), found).at("ANTHROPIC_API_KEY"), "sk-user");
  EXPECT_EQ(settingInEffect(found, environmentOf(claude, t.home(), found), "ANTHROPIC_API_KEY"), &found[1]);

  t.write(".bashrc", "export ANTHROPIC_API_KEY=sk-git-bash\n");  // Git Bash's
  found = findOverrides(claude, t.home());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].Source, "~/.bashrc");
  EXPECT_EQ(environmentOf(claude, t.home(), found).at("ANTHROPIC_API_KEY"), "sk-git-bash");
}

TEST(WindowsOverrides, AKeyThatAClientReadsComesFromTheRegistryToo) {
  TempHome t;
  ScopedEnv key("OPENAI_API_KEY", std::nullopt);
  ScopedRegistryValue registry(registryScope::user, "OPENAI_API_KEY", "sk-set-with-setx");
  ASSERT_TRUE(registry.ok());
  const Client openclaw = clientByID("openclaw");
  EXPECT_EQ(environmentOf(openclaw, t.home(), findOverrides(openclaw, t.home())).at("OPENAI_API_KEY"),
            "sk-set-with-setx");
}

TEST(WindowsOverrides, AFollowedDirectoryWarnsOnlyWhenTheRegistryDoesNotSetItToo) {
  TempHome t;
  ScopedEnv real("VELTO_ONBOARD_HOME", std::nullopt);  // let the client follow its own variable
  ScopedEnv codexHome("CODEX_HOME", t.path("alt-codex"));
  const Client codex = clientByID("codex");
  EXPECT_EQ(remarksOf(codex, t.home(), findOverrides(codex, t.home())).Warnings,
            std::vector<std::string>{"环境变量 CODEX_HOME 已设置：这里已按它写入 Codex 的配置；不带这个变量启动的 Codex"
                                     "（例如从开始菜单或桌面快捷方式打开）仍会读默认位置的配置"});

  ScopedRegistryValue registry(registryScope::user, "CODEX_HOME", t.path("alt-codex"));
  ASSERT_TRUE(registry.ok());
  const auto found = findOverrides(codex, t.home());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].Source, kUserRegistrySource);
  EXPECT_TRUE(remarksOf(codex, t.home(), found).Warnings.empty());
}

// Windows names one folder in many ways: "\\", doubled separators, any letter case.
TEST(WindowsOverrides, AVariableNamingTheDefaultFolderInWindowsSpellingIsNoMove) {
  ScopedEnv codexHome("CODEX_HOME", std::nullopt);
  for (const char* value : {"$HOME\\.codex", "$HOME\\.CODEX\\", "$HOME/.codex//"}) {
    TempHome t;
    t.write(kProfile, std::string("$env:CODEX_HOME = \"") + value + "\"\r\n");
    const Client codex = clientByID("codex");
    const auto found = findOverrides(codex, t.home());
    ASSERT_EQ(found.size(), 1u) << value;
    for (const auto& w : remarksOf(codex, t.home(), found).Warnings)
      EXPECT_EQ(w.find("会读"), std::string::npos) << value << ": " << w;
  }
}

}  // namespace
}  // namespace velto
