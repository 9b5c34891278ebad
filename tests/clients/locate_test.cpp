#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <array>
#include <filesystem>

#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "platform/env.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::TempHome;


TEST(Locate, HomeAndEnvOverrides) {
  velto::testing::ScopedEnv h("HOME", velto::testing::currentEnv("HOME")), o("VELTO_ONBOARD_HOME", std::nullopt),
      v("CODEX_HOME", std::nullopt);
  setenv("VELTO_ONBOARD_HOME", "/tmp/over ", 1);
  setenv("CODEX_HOME", "/elsewhere", 1);
  EXPECT_EQ(homeDir(), "/tmp/over ");
  EXPECT_EQ(envPath("CODEX_HOME"), "");
  unsetenv("VELTO_ONBOARD_HOME");
  setenv("CODEX_HOME", "  /elsewhere \t", 1);
  EXPECT_EQ(envPath("CODEX_HOME"), "/elsewhere");
  setenv("CODEX_HOME", "   ", 1);
  EXPECT_EQ(envPath("CODEX_HOME"), "");
  unsetenv("HOME");
  EXPECT_EQ(homeDir(), accountHome());  // the system's user record, never "."
  EXPECT_FALSE(homeDir().empty());
  setenv("HOME", "", 1);
  EXPECT_EQ(homeDir(), accountHome());
  EXPECT_EQ(appSupportDir("/h"), "/h/Library/Application Support");
  EXPECT_EQ(configDir("/h"), appSupportDir("/h"));
}

TEST(Locate, LookPathRules) {
  TempHome t;
  velto::testing::ScopedEnv p("PATH", velto::testing::currentEnv("PATH"));
  const std::string bin1 = t.write("bin1/tool", "#!/bin/sh\n"), bin2 = t.write("bin2/tool", "#!/bin/sh\n");
  t.write("bin1/plain", "not executable");
  chmod(bin1.c_str(), 0755);
  chmod(bin2.c_str(), 0755);
  setenv("PATH", (t.path("bin1") + ":" + t.path("bin2")).c_str(), 1);
  EXPECT_EQ(lookPath({"tool", "missing", "plain"}), std::vector<std::string>{bin1});
  EXPECT_EQ(lookPath({bin2, t.path("bin1/plain")}), std::vector<std::string>{bin2});

  // A first match through a relative entry does not count.
  std::filesystem::current_path(t.path("bin1"));
  setenv("PATH", (":" + t.path("bin2")).c_str(), 1);
  EXPECT_TRUE(lookPath({"tool"}).empty());
  setenv("PATH", "", 1);
  EXPECT_TRUE(lookPath({"tool"}).empty());
  std::filesystem::current_path("/");
}

TEST(Locate, ExistsAndBundles) {
  TempHome t;
  const std::string dir = t.path("");
  EXPECT_EQ(exists({"", dir, t.path("nope")}), std::vector<std::string>{dir});
  EXPECT_TRUE(bundleEvidence("codex").empty());
  EXPECT_EQ(bundleEvidence("claude-desktop"), exists({"/Applications/Claude.app"}));
}

TEST(Locate, ReadJSONAndPointers) {
  TempHome t;
  const std::string obj = t.write("o.json", "// c\n{\"a\":{\"b\":1,\"n\":null},\"l\":[1]}");
  EXPECT_FALSE(readJSON(t.write("arr.json", "[1]")));
  EXPECT_FALSE(readJSON(t.write("null.json", "null")));
  EXPECT_FALSE(readJSON(t.path("missing.json")));
  auto root = readJSON(obj);
  ASSERT_TRUE(root);
  EXPECT_EQ(*jsonPointer(*root, "/a//b/"), 1);
  EXPECT_FALSE(jsonPointer(*root, "a/n"));
  EXPECT_FALSE(jsonPointer(*root, "l/0"));
  EXPECT_EQ(*jsonPointer(*root, "/"), *root);
  EXPECT_TRUE(managedByBaseOrProvider(obj, {"x", "a/b"}));
  EXPECT_FALSE(managedByBaseOrProvider(obj, {"x"}));
  EXPECT_FALSE(managedByBaseOrProvider(t.path("missing.json"), {"/"}));
}

TEST(ClientTable, TheEighteenRowsInFixedOrder) {
  const std::vector<std::array<std::string, 3>> expected = {
      {"claude-code", "Claude Code", "CLI"},
      {"claude-desktop", "Claude Desktop", "桌面端"},
      {"codex", "Codex", "CLI + 桌面端"},
      {"opencode", "OpenCode", "CLI + 桌面端"},
      {"openclaw", "OpenClaw", "CLI"},
      {"hermes", "Hermes Agent", "CLI"},
      {"zcode", "ZCode", "桌面端"},
      {"workbuddy", "WorkBuddy / WorkBuddy AI", "桌面端"},
      {"kimi", "Kimi Code", "CLI + 桌面端"},
      {"grok", "Grok Build", "CLI"},
      {"antigravity", "Antigravity CLI", "CLI"},
      {"dsh", "DeepSeek Harness（DSH）", "桌面端"},
      {"pi", "Pi", "CLI"},
      {"minimax-code", "MiniMax Code（mcode）", "CLI + 桌面端"},
      {"qwen", "Qwen Code", "CLI + 桌面端"},
      {"codebuddy", "CodeBuddy", "CLI + 桌面端"},
      {"chatbox", "Chatbox", "桌面端"},
      {"trae", "Trae CLI（TraeCode）", "CLI"},
  };
  auto a = allClients();
  ASSERT_EQ(a.size(), expected.size());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ((std::array<std::string, 3>{a[i].ID, a[i].Name, a[i].Kind}), expected[i]) << i;
  // Every call gives a fresh copy.
  a[0].ID = "changed";
  EXPECT_EQ(allClients()[0].ID, "claude-code");
}
