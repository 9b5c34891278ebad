/*
 * Exercises the Claude Desktop writer, which spreads one relay setup over four JSON files: the
 * deployment-mode config in the normal and 3p data directories, a gateway entry in the 3p config
 * library, and that library's _meta.json index. Tests check the exact fresh output and how the
 * inference model list marks family defaults. They also check how index entries merge, how data
 * directories are chosen among similar folder names, and that a rewrite keeps user keys and is
 * stable. Finally they check that any unparseable file stops the whole write, and how Managed and
 * Detect read the files.
 */
#include "clients/claude_desktop.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/client_fixtures.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/toml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::applyError;
using testing::builtFile;
using testing::builtText;
using testing::chatItem;
using testing::parseWritten;
using testing::ScopedEnv;
using testing::TempHome;

// These paths are relative to the test home. The fixtures supply the system's support and local
// folders. The gateway file is named after the entry id that the index also records.
const std::string kSupport = testing::appSupportBelowHome() + "/";
const std::string kLibrary = testing::inLocalAppData("Claude-3p/configLibrary/");
const std::string kGateway = kLibrary + "00000000-0000-4000-8000-00000000b0d1.json";
const std::string kIndex = kLibrary + "_meta.json";

Params claudeParams(std::string model = "claude-sonnet-4-5") {
  catalogItem image = chatItem("gpt-image-1");
  image.Type = "image";
  // Five models with one typed image. The built gateway list drops the image model and keeps four.
  return Params{"https://relay.example",
                "sk-user",
                std::move(model),
                {"claude-sonnet-4-5", "claude-opus-4-1", "gpt-image-1", "claude-sonnet-4", "glm-4.6"},
                {chatItem("claude-sonnet-4-5"), chatItem("claude-opus-4-1"), image, chatItem("claude-sonnet-4"),
                 chatItem("glm-4.6")},
                {}};
}

TEST(ClaudeDesktop, EmptyHomeGetsTheFourFiles) {
  TempHome t;
  auto files = buildClaudeDesktop(t.home(), claudeParams());
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(claudeDesktopPaths(t.home()),
            (std::vector<std::string>{t.path(kSupport + "Claude/claude_desktop_config.json"),
                                      t.path(kSupport + "Claude-3p/claude_desktop_config.json"), t.path(kGateway),
                                      t.path(kIndex)}));
  ASSERT_EQ(files->size(), 4u);
  // Both config files get only deploymentMode "3p" when nothing existed before.
  const std::string mode = "{\n  \"deploymentMode\": \"3p\"\n}\n";
  EXPECT_EQ(builtText(files, t.path(kSupport + "Claude/claude_desktop_config.json")), mode);
  EXPECT_EQ(builtText(files, t.path(kSupport + "Claude-3p/claude_desktop_config.json")), mode);
  // The tier comes from the model name. The first model of each tier is marked isFamilyDefault, so
  // claude-sonnet-4 is not, and glm-4.6 gets no tier.
  EXPECT_EQ(builtText(files, t.path(kGateway)),
            "{\n"
            "  \"disableDeploymentModeChooser\": true,\n"
            "  \"inferenceGatewayApiKey\": \"sk-user\",\n"
            "  \"inferenceGatewayAuthScheme\": \"bearer\",\n"
            "  \"inferenceGatewayBaseUrl\": \"https://relay.example\",\n"
            "  \"inferenceModels\": [\n"
            "    {\n"
            "      \"anthropicFamilyTier\": \"sonnet\",\n"
            "      \"isFamilyDefault\": true,\n"
            "      \"name\": \"claude-sonnet-4-5\"\n"
            "    },\n"
            "    {\n"
            "      \"anthropicFamilyTier\": \"opus\",\n"
            "      \"isFamilyDefault\": true,\n"
            "      \"name\": \"claude-opus-4-1\"\n"
            "    },\n"
            "    {\n"
            "      \"anthropicFamilyTier\": \"sonnet\",\n"
            "      \"name\": \"claude-sonnet-4\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"glm-4.6\"\n"
            "    }\n"
            "  ],\n"
            "  \"inferenceProvider\": \"gateway\"\n"
            "}\n");
  // A fresh index lists only the gateway entry and applies it.
  EXPECT_EQ(builtText(files, t.path(kIndex)),
            "{\n"
            "  \"appliedId\": \"00000000-0000-4000-8000-00000000b0d1\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"00000000-0000-4000-8000-00000000b0d1\",\n"
            "      \"name\": \"Velto\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(ClaudeDesktop, FamilyDefaultFollowsTheListOrder) {
  // the client's own model first: the second sonnet becomes the family default
  Json models = claudeInferenceModels(agentModels(claudeParams("claude-sonnet-4")).models);
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0], Json({{"name", "claude-sonnet-4"}, {"anthropicFamilyTier", "sonnet"}, {"isFamilyDefault", true}}));
  EXPECT_EQ(models[1], Json({{"name", "claude-sonnet-4-5"}, {"anthropicFamilyTier", "sonnet"}}));
  // "my-haiku" gets no tier while "Claude-Haiku-3" gets haiku, so containing the word is not
  // enough, and the capital letters do not stop the match.
  EXPECT_EQ(claudeInferenceModels({"my-haiku", "Claude-Haiku-3"}),
            Json::parse(R"([{"name":"my-haiku"},
                            {"name":"Claude-Haiku-3","anthropicFamilyTier":"haiku","isFamilyDefault":true}])"));
}

TEST(ClaudeDesktop, LibraryEntries) {
  struct Case {
    const char* old;
    const char* want;
  } cases[] = {
      {"null", R"([{"id":"00000000-0000-4000-8000-00000000b0d1","name":"Velto"}])"},
      {R"("text")", R"([{"id":"00000000-0000-4000-8000-00000000b0d1","name":"Velto"}])"},
      {R"([{"id":"00000000-0000-4000-8000-00000000b0d1","name":"Velto"},{"id":"a","name":"A"}])",
       R"([{"id":"a","name":"A"},{"id":"00000000-0000-4000-8000-00000000b0d1","name":"Velto"}])"},
      {R"([{"id":"b"},{"id":"c","name":""},{"id":""},{"id":7},"junk",3,{"name":"n"}])",
       R"([{"id":"b","name":"Configuration b"},{"id":"c","name":""},{"id":""},{"id":7},{"name":"n"},
           {"id":"00000000-0000-4000-8000-00000000b0d1","name":"Velto"}])"},
      {R"([{"id":"d","name":null,"extra":{"x":1}}])",
       R"([{"id":"d","name":null,"extra":{"x":1}},{"id":"00000000-0000-4000-8000-00000000b0d1","name":"Velto"}])"},
  };
  // claudeLibraryEntries takes the old entries value. A non-array gives only the gateway entry,
  // and an existing gateway entry moves to the end. Non-object items are dropped. An object with a
  // non-empty string id and no name key gets "Configuration <id>". Other objects are kept
  // unchanged, including those with empty or numeric ids, no id, or a null name with extra keys.
  for (const auto& c : cases) EXPECT_EQ(claudeLibraryEntries(Json::parse(c.old)), Json::parse(c.want)) << c.old;
}

TEST(ClaudeDesktop, DataDirectories) {
  struct Case {
    std::vector<std::string> dirs, files;
    std::string normal, threeP;
  } cases[] = {
      {{}, {}, "Claude", "Claude-3p"},
      {{"Claude", "Claude-3p", "claude-beta"}, {}, "Claude", "Claude-3p"},
      {{"claude-beta"}, {}, "claude-beta", "Claude-3p"},
      {{"claude-beta", "claude-3p-test", "Claude-Dev-3P", "ClaudeZ"}, {}, "ClaudeZ", "Claude-Dev-3P"},
      {{}, {"Claude", "claude-x"}, "Claude", "Claude-3p"},
      {{"Other", "notclaude"}, {}, "Claude", "Claude-3p"},
  };
  // Only folders count, not files, and only Claude-like names. Exact Claude and Claude-3p win when
  // present. Otherwise another Claude-named folder is used, and names containing 3p in any case go
  // to the 3p side. Row four shows which one wins when several qualify.
  for (const auto& c : cases) {
    TempHome t;
    for (const auto& d : c.dirs) std::filesystem::create_directories(t.path(kSupport + d));
    for (const auto& f : c.files) t.write(kSupport + f, "x");
    const std::string support = t.path(testing::appSupportBelowHome());
    EXPECT_EQ(claudeDataDir(support, false), support + "/" + c.normal) << ::testing::PrintToString(c.dirs);
    EXPECT_EQ(claudeDataDir(support, true), support + "/" + c.threeP) << ::testing::PrintToString(c.dirs);
  }
}

TEST(ClaudeDesktop, RewriteKeepsTheUsersContent) {
  TempHome t;
  std::filesystem::create_directories(t.path(kSupport + "Claude"));
  // Each of the four files starts with user content. The 3p config even has a comment before its
  // object, which the reader accepts.
  t.write(kSupport + "Claude/claude_desktop_config.json", R"({
    "mcpServers": {"fs": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem", "/tmp"]}},
    "deploymentMode": "1p", "globalShortcut": "Alt+Space"
  })");
  t.write(kSupport + "Claude-3p/claude_desktop_config.json", "// set by hand\n{\"preferences\": {\"theme\": \"dark\"}}");
  t.write(kGateway, R"({"inferenceModels": [{"name": "old"}], "inferenceGatewayBaseUrl": "https://old",
                        "inferenceGatewayHeaders": {"X-Team": "a"}, "requestTimeoutMs": 120000.0})");
  t.write(kIndex, R"({"entries": [{"id": "00000000-0000-4000-8000-00000000b0d1", "name": "Velto"},
                                  {"id": "11111111-2222", "name": "Work gateway"}, {"id": "abc"}],
                      "appliedId": "11111111-2222", "version": 2})");
  // applyError runs the real apply, so the checks below read the files as written to disk.
  ASSERT_EQ(applyError("claude-desktop", claudeParams()), "");

  Json normal = parseWritten(t.read(kSupport + "Claude/claude_desktop_config.json"));
  EXPECT_EQ(normal["deploymentMode"], "3p");
  EXPECT_EQ(normal["globalShortcut"], "Alt+Space");
  EXPECT_EQ(normal["mcpServers"]["fs"]["args"][2], "/tmp");
  EXPECT_EQ(parseWritten(t.read(kSupport + "Claude-3p/claude_desktop_config.json")),
            Json::parse(R"({"deploymentMode":"3p","preferences":{"theme":"dark"}})"));
  Json gateway = parseWritten(t.read(kGateway));
  EXPECT_EQ(gateway["inferenceGatewayHeaders"]["X-Team"], "a");
  EXPECT_EQ(gateway["requestTimeoutMs"], 120000);
  EXPECT_EQ(gateway["inferenceGatewayBaseUrl"], "https://relay.example");
  EXPECT_EQ(gateway["inferenceModels"].size(), 4u);
  // In the merged index, the gateway entry moves to the end and abc gets a generated name.
  // appliedId switches to the gateway, and the unknown version key survives.
  EXPECT_EQ(parseWritten(t.read(kIndex)), Json::parse(R"({
      "entries": [{"id": "11111111-2222", "name": "Work gateway"}, {"id": "abc", "name": "Configuration abc"},
                  {"id": "00000000-0000-4000-8000-00000000b0d1", "name": "Velto"}],
      "appliedId": "00000000-0000-4000-8000-00000000b0d1", "version": 2})"));

  // the same write again leaves every file as it is
  std::vector<std::string> first;
  // Applying again from the written files must reproduce each one byte for byte, in the order
  // claudeDesktopPaths gives.
  for (const auto& path : claudeDesktopPaths(t.home())) first.push_back(testing::slurp(path));
  ASSERT_EQ(applyError("claude-desktop", claudeParams()), "");
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(testing::slurp(claudeDesktopPaths(t.home())[i]), first[i]);
}

TEST(ClaudeDesktop, BrokenFileStopsTheWholeWrite) {
  struct Case {
    std::string file, label;
  } cases[] = {
      {kSupport + "Claude/claude_desktop_config.json", "Claude Desktop 配置"},
      {kSupport + "Claude-3p/claude_desktop_config.json", "Claude Desktop 配置"},
      {kGateway, "Claude Desktop gateway 配置"},
      {kIndex, "Claude Desktop 配置索引"},
  };
  for (const auto& c : cases) {
    // Each text fails a different way: a trailing comma does not parse, an array is not an object,
    // and a lone comment leaves no value.
    for (const char* bad : {"{\"a\": 1,}", "[1, 2]", "// only a comment\n"}) {
      TempHome t;
      t.write(c.file, bad);
      auto files = buildClaudeDesktop(t.home(), claudeParams());
      ASSERT_FALSE(files) << c.file;
      // The label names which file failed; the two config files share one label.
      EXPECT_TRUE(files.error().message.starts_with(c.label + " 不是合法 JSON：")) << files.error().message;
      EXPECT_EQ(applyError("claude-desktop", claudeParams()), files.error().message);
      // The broken file stays as written and none of the other three files is created. Then
      // latestBackup confirms that the failed apply recorded no backup.
      EXPECT_EQ(t.read(c.file), bad);
      for (const auto& path : claudeDesktopPaths(t.home())) {
        if (path == t.path(c.file)) continue;
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
      }
      EXPECT_FALSE(latestBackup("claude-desktop"));
    }
  }
}

TEST(ClaudeDesktop, ManagedAndDetect) {
  TempHome t;
  // With PATH pointed at a missing directory, only files under the home and bundle evidence can
  // count.
  ScopedEnv noPath("PATH", "/nonexistent");
  const Client client = claudeDesktopClient();
  EXPECT_FALSE(client.Managed(t.home()));
  EXPECT_EQ(client.Detect(t.home()), bundleEvidence("claude-desktop"));
  ASSERT_EQ(applyError("claude-desktop", claudeParams()), "");
  EXPECT_TRUE(client.Managed(t.home()));
  auto evidence = client.Detect(t.home());
  // After a write, the two data directories it created lead the evidence, the normal one before
  // 3p.
  ASSERT_GE(evidence.size(), 2u);
  EXPECT_EQ(evidence[0], t.path(kSupport + "Claude"));
  EXPECT_EQ(evidence[1], t.path(kSupport + "Claude-3p"));

  struct Case {
    const char* index;
    const char* gateway;  // nullptr: no such file
    bool managed;
  } cases[] = {
      {R"({"appliedId": "00000000-0000-4000-8000-00000000b0d1"})", nullptr, true},
      {R"({"appliedId": "other"})", R"({"inferenceGatewayBaseUrl": ""})", true},
      {R"({"appliedId": "other"})", R"({"inferenceGatewayBaseUrl": null})", false},
      {R"({"appliedId": "other"})", R"({"inferenceProvider": "gateway"})", false},
      {"not json", R"({"inferenceGatewayBaseUrl": 5})", true},
      {"not json", nullptr, false},
  };
  for (const auto& c : cases) {
    TempHome h;
    h.write(kIndex, c.index);
    if (c.gateway) h.write(kGateway, c.gateway);
    EXPECT_EQ(client.Managed(h.home()), c.managed) << c.index << " / " << (c.gateway ? c.gateway : "-");
  }
}

}  // namespace
}  // namespace velto
