// The Windows program end to end under a home with a Chinese user name: the
// key checked against a loopback relay, a client written with its CRLF line
// ends kept, and the write undone to the original bytes.
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "formats/json.hpp"
#include "support/canned_server.hpp"
#include "support/registry_value.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::CannedServer;
using testing::registryScope;
using testing::ScopedRegistryValue;
using testing::ScopedEnv;
using testing::TempHome;

constexpr const char* kCatalogue = R"({"object":"list","data":[{"id":"claude-sonnet-4-5"},{"id":"gpt-5"}]})";

std::string catalogueReply() {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(std::string(kCatalogue).size()) + "\r\nConnection: close\r\n\r\n" + kCatalogue;
}

Result<std::string> run(std::vector<std::string> args) {
  args.insert(args.begin(), VELTO_BINARY);
  return runProgram(args);
}

TEST(WindowsBinary, ModelsApplyAndUndoUnderAChineseUserName) {
  TempHome t;
  const std::string home = t.path("Users/张三");
  const std::string original = "{\r\n  \"theme\": \"dark\"\r\n}\r\n";
  ASSERT_TRUE(makeDirs(home + "/.claude", 0700));
  ASSERT_TRUE(writeFileAtomic(home + "/.claude/settings.json", original, 0644));
  CannedServer relay(catalogueReply());
  const std::string base = relay.url("");
  ScopedEnv onboardHome("VELTO_ONBOARD_HOME", home);
  ScopedEnv key("VELTO_KEY", "sk-windows-1");

  auto models = run({"models", "--base", base});
  ASSERT_TRUE(models) << models.error().message;
  EXPECT_NE(models->find("claude-sonnet-4-5"), std::string::npos) << *models;
  EXPECT_NE(relay.heads().at(0).find("Authorization: Bearer sk-windows-1"), std::string::npos);

  auto applied = run({"apply", "claude-code", "--base", base, "--model", "claude-sonnet-4-5"});
  ASSERT_TRUE(applied) << applied.error().message;
  const std::string written = readFile(home + "/.claude/settings.json").value_or("");
  EXPECT_NE(written.find("sk-windows-1"), std::string::npos) << written;
  for (size_t i = written.find('\n'); i != std::string::npos; i = written.find('\n', i + 1))
    ASSERT_EQ(written[i - 1], '\r') << written;

  auto undone = run({"undo", "claude-code"});
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(readFile(home + "/.claude/settings.json").value_or(""), original);
}

TEST(WindowsBinary, TheScanTellsWhereTheRegistryAndAProfileSetAClientsVariables) {
  ScopedEnv codexHome("CODEX_HOME", std::nullopt);
  ScopedEnv qwenHome("QWEN_HOME", std::nullopt);
  TempHome t;
  const std::string home = t.path("Users/张三");
  ASSERT_TRUE(makeDirs(home + "/.codex", 0755));
  ASSERT_TRUE(makeDirs(home + "/.qwen", 0755));
  ASSERT_TRUE(makeDirs(home + "/Documents/WindowsPowerShell", 0755));
  ASSERT_TRUE(writeFileAtomic(home + "/Documents/WindowsPowerShell/profile.ps1",
                              "\xef\xbb\xbf# 工具\r\n$Env:QWEN_HOME = \"$HOME\\.qwen-work\"\r\n", 0644));
  ScopedRegistryValue registry(registryScope::user, "CODEX_HOME", "D:/codex");
  ASSERT_TRUE(registry.ok());
  ScopedEnv onboardHome("VELTO_ONBOARD_HOME", home);

  auto scanned = run({"scan", "--json"});
  ASSERT_TRUE(scanned) << scanned.error().message;
  std::map<std::string, Json> overrides;
  for (const auto& row : Json::parse(*scanned)) overrides[row["id"].get<std::string>()] = row["overrides"];
  EXPECT_EQ(overrides["codex"],
            Json::parse(R"([{"line":null,"name":"CODEX_HOME","source":"用户环境变量（注册表 HKCU\\Environment）"}])"));
  EXPECT_EQ(overrides["qwen"],
            Json::parse(R"([{"line":2,"name":"QWEN_HOME","source":"~/Documents/WindowsPowerShell/profile.ps1"}])"));
}

}  // namespace
}  // namespace velto
