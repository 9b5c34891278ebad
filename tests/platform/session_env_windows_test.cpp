// The registry's environment and the PowerShell profiles' places on Windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/env.hpp"
#include "platform/session_env.hpp"
#include "support/registry_value.hpp"
#include "support/scoped_env.hpp"

namespace velto {
namespace {

using testing::registryScope;
using testing::ScopedEnv;
using testing::ScopedRegistryValue;

TEST(RegistryEnvironment, UserAndMachineValuesWithTheirVariablesExpanded) {
  ScopedEnv base("VELTO_TEST_BASE", "D:/工具");
  ScopedRegistryValue plain(registryScope::user, "VELTO_TEST_PLAIN", "C:/Users/张三/.codex");
  ScopedRegistryValue expanding(registryScope::user, "VELTO_TEST_EXPAND", "%VELTO_TEST_BASE%/codex", true);
  ScopedRegistryValue literal(registryScope::user, "VELTO_TEST_LITERAL", "%VELTO_TEST_BASE%/codex");
  ScopedRegistryValue blank(registryScope::user, "VELTO_TEST_BLANK", "  ");
  ASSERT_TRUE(plain.ok() && expanding.ok() && literal.ok() && blank.ok());

  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "VELTO_TEST_PLAIN"), "C:/Users/张三/.codex");
  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "velto_test_plain"), "C:/Users/张三/.codex");
  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "VELTO_TEST_EXPAND"), "D:/工具/codex");
  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "VELTO_TEST_LITERAL"), "%VELTO_TEST_BASE%/codex");
  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "VELTO_TEST_BLANK"), std::nullopt);
  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "VELTO_TEST_MISSING"), std::nullopt);
  EXPECT_EQ(sessionVariable(sessionStore::machineRegistry, "VELTO_TEST_PLAIN"), std::nullopt);
  EXPECT_EQ(sessionVariable(sessionStore::launchd, "VELTO_TEST_PLAIN"), std::nullopt);

  ScopedRegistryValue machine(registryScope::machine, "VELTO_TEST_MACHINE", "C:/ProgramData/x");
  if (!machine.ok()) GTEST_SKIP() << "the machine's environment cannot be written here";
  EXPECT_EQ(sessionVariable(sessionStore::machineRegistry, "VELTO_TEST_MACHINE"), "C:/ProgramData/x");
  EXPECT_EQ(sessionVariable(sessionStore::userRegistry, "VELTO_TEST_MACHINE"), std::nullopt);
}

TEST(RegistryEnvironment, VariableNamesMatchInAnyLetterCase) {
  EXPECT_TRUE(sameVariableName("CODEX_HOME", "codex_home"));
  EXPECT_FALSE(sameVariableName("CODEX_HOME", "CODEX_HOMES"));
  EXPECT_EQ(sessionStores(), (std::vector<sessionStore>{sessionStore::machineRegistry, sessionStore::userRegistry}));
}

TEST(PowerShellProfiles, AllUsersFirstThenTheUsersInDocumentsForBothEditions) {
  const std::string home = "C:/Users/张三";
  EXPECT_EQ(shellStartupFiles(home, true),
            (std::vector<std::string>{home + "/.bash_profile", home + "/.bashrc",
                                      home + "/Documents/WindowsPowerShell/profile.ps1",
                                      home + "/Documents/PowerShell/profile.ps1",
                                      home + "/Documents/WindowsPowerShell/Microsoft.PowerShell_profile.ps1",
                                      home + "/Documents/PowerShell/Microsoft.PowerShell_profile.ps1"}));

  // The system's folders: PowerShell's own for all users, and the Documents
  // folder where the system has it (not under the home given here).
  const auto files = shellStartupFiles(home, false);
  ASSERT_EQ(files.size(), 10u);
  EXPECT_TRUE(files[2].ends_with("WindowsPowerShell/v1.0/profile.ps1")) << files[2];
  EXPECT_TRUE(files[3].ends_with("PowerShell/7/profile.ps1")) << files[3];
  EXPECT_TRUE(files[5].ends_with("PowerShell/7/Microsoft.PowerShell_profile.ps1")) << files[5];
  EXPECT_TRUE(files[9].ends_with("Documents/PowerShell/Microsoft.PowerShell_profile.ps1")) << files[9];
  for (const auto& f : files) EXPECT_EQ(f.find('\\'), std::string::npos) << f;
  EXPECT_TRUE(std::ranges::none_of(files, [&](const std::string& f) { return f.starts_with(home + "/Documents"); }));
}

}  // namespace
}  // namespace velto
