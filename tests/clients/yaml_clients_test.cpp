// What the YAML and dotenv clients share: their rows and their commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "clients/yaml_clients.hpp"
#include "support/scoped_env.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::ScopedEnv;
using testing::yamlfiles::tableRow;
using testing::TempHome;

TEST(YamlClients, TableRowsInOrder) {
  std::vector<std::string> rows;
  for (const auto& c : allClients())
    if (c.ID == "hermes" || c.ID == "dsh" || c.ID == "minimax-code" || c.ID == "qwen" || c.ID == "trae")
      rows.push_back(c.ID);
  EXPECT_EQ(rows, (std::vector<std::string>{"hermes", "dsh", "minimax-code", "qwen", "trae"}));
}

TEST(YamlClients, DetectCommandsOnTheSearchPath) {
  VELTO_POSIX_ONLY("commands are found there by their PATHEXT extension (tool.cmd), not by an executable bit");
  TempHome t;
  for (const char* name : {"hermes", "dsh", "mcode", "mmx", "qwen", "traecli"}) {
    const std::string bin = t.write(std::string("bin/") + name, "#!/bin/sh\n");
    std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  }
  ScopedEnv path("PATH", t.path("bin"));
  auto bin = [&](const char* name) { return t.path(std::string("bin/") + name); };
  EXPECT_EQ(tableRow("hermes").Detect(t.home()), std::vector<std::string>{bin("hermes")});
  EXPECT_EQ(tableRow("dsh").Detect(t.home()), std::vector<std::string>{bin("dsh")});
  EXPECT_EQ(tableRow("minimax-code").Detect(t.home()), (std::vector<std::string>{bin("mcode"), bin("mmx")}));
  EXPECT_EQ(tableRow("qwen").Detect(t.home()), std::vector<std::string>{bin("qwen")});
  EXPECT_EQ(tableRow("trae").Detect(t.home()), std::vector<std::string>{bin("traecli")});
  std::filesystem::create_directories(t.path(".dsh/profiles"));
  EXPECT_EQ(tableRow("dsh").Detect(t.home()),
            (std::vector<std::string>{t.path(".dsh"), t.path(".dsh/profiles"), bin("dsh")}));
}

}  // namespace
}  // namespace velto
