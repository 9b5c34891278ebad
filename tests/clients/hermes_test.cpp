#include "clients/hermes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/toml_clients.hpp"
#include "clients/yaml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::yamlfiles::builtText;
using testing::chatItem;
using testing::yamlfiles::expectApplyRefused;
using testing::yamlfiles::readBack;
using testing::relayParams;
using testing::ScopedEnv;
using testing::yamlfiles::tableRow;
using testing::TempHome;

const std::string kConfig = ".hermes/config.yaml";

Params twoModels() { return relayParams("m1", {"m1", "m2"}); }

const std::string kFreshConfig =
    "custom_providers:\n"
    "  - api_key: sk-test\n"
    "    api_mode: chat_completions\n"
    "    base_url: https://relay.example/v1\n"
    "    model: m1\n"
    "    models:\n"
    "      m1: {}\n"
    "      m2: {}\n"
    "    name: velto\n"
    "model:\n"
    "  default: m1\n"
    "  provider: velto\n";

TEST(Hermes, MissingFileGetsTheTypicalConfig) {
  TempHome t;
  auto files = buildHermes(t.home(), twoModels());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  const std::string text = builtText(files, t.path(kConfig));
  EXPECT_EQ(text, kFreshConfig);

  YamlNodePtr root = readBack(text);
  YamlNodePtr entry = yamlMapSeq(root, "custom_providers")->content.at(0);
  EXPECT_EQ(yamlMapGet(entry, "base_url"), "https://relay.example/v1");
  EXPECT_EQ(yamlMapNode(yamlMapNode(entry, "models"), "m2")->kind, YamlKind::Mapping);
  EXPECT_EQ(yamlMapGet(yamlMapNode(root, "model"), "provider"), "velto");

  // blank and comment-only files count as empty; the comments stay on top
  t.write(kConfig, " \n\t\n");
  EXPECT_EQ(builtText(buildHermes(t.home(), twoModels()), t.path(kConfig)), kFreshConfig);
  t.write(kConfig, "# Hermes settings\n\n# written by hand\n");
  EXPECT_EQ(builtText(buildHermes(t.home(), twoModels()), t.path(kConfig)),
            "# Hermes settings\n\n# written by hand\n" + kFreshConfig);
}

const std::string kUserConfig =
    "# Hermes Agent configuration\n"
    "\n"
    "# providers added by hand\n"
    "custom_providers:\n"
    "  # the office endpoint\n"
    "  - name: office\n"
    "    base_url: 'https://office.example/v1'  # VPN only\n"
    "    api_key: \"sk-office\"\n"
    "  - name: velto\n"
    "    base_url: https://old.example/v1\n"
    "    api_key: sk-old\n"
    "  - plain-entry\n"
    "  - name: local\n"
    "    base_url: http://localhost:8080/v1\n"
    "  # end of providers\n"
    "\n"
    "model:\n"
    "  default: gpt-4o  # chosen in the UI\n"
    "  base_url: https://model.example\n"
    "  provider: openrouter\n"
    "\n"
    "terminal:\n"
    "  backend: local\n"
    "  timeout: 180\n"
    "# trailing note\n";

TEST(Hermes, UserConfigKeepsItsCommentsOrderAndOtherProviders) {
  TempHome t;
  t.write(kConfig, kUserConfig);
  auto files = buildHermes(t.home(), twoModels());
  const std::string text = builtText(files, t.path(kConfig));
  EXPECT_EQ(text,
            "# Hermes Agent configuration\n"
            "\n"
            "# providers added by hand\n"
            "custom_providers:\n"
            "  # the office endpoint\n"
            "  - name: office\n"
            "    base_url: 'https://office.example/v1' # VPN only\n"
            "    api_key: \"sk-office\"\n"
            "  - plain-entry\n"
            "  - name: local\n"
            "    base_url: http://localhost:8080/v1\n"
            "  - api_key: sk-test\n"
            "    api_mode: chat_completions\n"
            "    base_url: https://relay.example/v1\n"
            "    model: m1\n"
            "    models:\n"
            "      m1: {}\n"
            "      m2: {}\n"
            "    name: velto\n"
            "  # end of providers\n"
            "\n"
            "model:\n"
            "  default: m1 # chosen in the UI\n"
            "  base_url: https://model.example\n"
            "  provider: velto\n"
            "\n"
            "terminal:\n"
            "  backend: local\n"
            "  timeout: 180\n"
            "# trailing note\n");
  YamlNodePtr root = readBack(text);
  YamlNodePtr providers = yamlMapNode(root, "custom_providers");
  ASSERT_EQ(providers->content.size(), 4u);
  EXPECT_EQ(yamlMapGet(providers->content[0], "name"), "office");
  EXPECT_EQ(providers->content[1]->value, "plain-entry");
  EXPECT_EQ(yamlMapGet(providers->content[2], "name"), "local");
  EXPECT_EQ(yamlMapGet(providers->content[3], "api_key"), "sk-test");

  // the same write again gives the same text
  t.write(kConfig, text);
  EXPECT_EQ(builtText(buildHermes(t.home(), twoModels()), t.path(kConfig)), text);
}

TEST(Hermes, ReplacesWhatItOwnsWhenItHasTheWrongShape) {
  TempHome t;
  t.write(kConfig, "custom_providers: none  # nothing yet\nmodel: gpt-4o\nother: [1, 2]\n");
  const std::string text = builtText(buildHermes(t.home(), twoModels()), t.path(kConfig));
  YamlNodePtr root = readBack(text);
  EXPECT_EQ(yamlMapNode(root, "custom_providers")->content.size(), 1u);
  YamlNodePtr model = yamlMapNode(root, "model");
  ASSERT_EQ(model->kind, YamlKind::Mapping);
  EXPECT_EQ(model->content.size(), 4u);  // default and provider only
  EXPECT_EQ(yamlMapGet(root, "other"), "");
  EXPECT_EQ(root->content[4]->value, "other");
}

TEST(Hermes, ModelChoices) {
  TempHome t;
  // an image model as the client's own: the provider offers the text models only
  YamlNodePtr root = readBack(builtText(buildHermes(t.home(), relayParams("pic", {"pic", "m2"})), t.path(kConfig)));
  YamlNodePtr entry = yamlMapNode(root, "custom_providers")->content.at(0);
  EXPECT_EQ(yamlMapGet(entry, "model"), "m2");
  EXPECT_FALSE(yamlMapNode(yamlMapNode(entry, "models"), "pic"));
  EXPECT_EQ(yamlMapGet(yamlMapNode(root, "model"), "default"), "pic");

  // a model name that reads as a number stays text
  const std::string text = builtText(buildHermes(t.home(), relayParams("1.5", {"1.5"})), t.path(kConfig));
  EXPECT_NE(text.find("  default: \"1.5\"\n"), std::string::npos) << text;
  EXPECT_EQ(yamlResolvedTag(*yamlMapNode(yamlMapNode(readBack(text), "model"), "default")), "!!str");
}

TEST(Hermes, RefusalsWriteNothing) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"model: [unclosed\n", "Hermes config.yaml 不是合法 YAML："},
      {"a: 1\n---\nb: 2\n", "Hermes config.yaml 不是合法 YAML："},
      {"---\n", "Hermes config.yaml 根节点必须是映射"},
      {"- a\n- b\n", "Hermes config.yaml 根节点必须是映射"},
      {"just text\n", "Hermes config.yaml 根节点必须是映射"},
      // the old relay entry goes, so an alias to it would dangle: the writer refuses its own text
      {"custom_providers:\n  - &old\n    name: velto\nbackup: *old\n", "YAML 写出结果读回后与原数据不一致："},
  };
  for (const auto& c : cases) {
    TempHome t;
    const std::string path = t.write(kConfig, c.text);
    auto files = buildHermes(t.home(), twoModels());
    ASSERT_FALSE(files) << c.text;
    EXPECT_TRUE(files.error().message.starts_with(c.message)) << files.error().message;
    expectApplyRefused("hermes", twoModels(), path, c.message);
  }
}

TEST(Hermes, ManagedLooksForItsNameLine) {
  struct Case {
    std::string text;
    bool managed;
  } cases[] = {
      {"custom_providers:\n  - name: velto\n", true},
      {"# name: velto was here\n", true},
      {"custom_providers:\n  - name: \"velto\"\n", false},
      {"model:\n  provider: velto\n", false},
  };
  for (const auto& c : cases) {
    TempHome t;
    t.write(kConfig, c.text);
    EXPECT_EQ(tableRow("hermes").Managed(t.home()), c.managed) << c.text;
  }
}

TEST(Hermes, ApplyOnATemporaryHome) {
  TempHome t;
  Client hermes = tableRow("hermes");
  EXPECT_EQ(hermes.Name, "Hermes Agent");
  EXPECT_EQ(hermes.Kind, "CLI");
  EXPECT_TRUE(hermes.Detect(t.home()).empty());
  EXPECT_FALSE(hermes.Managed(t.home()));
  t.write(kConfig, "# mine\nterminal:\n  backend: local\n");
  EXPECT_EQ(hermes.Detect(t.home()), std::vector<std::string>{t.path(kConfig)});
  EXPECT_FALSE(hermes.Managed(t.home()));

  auto backup = applyClient(hermes, twoModels());
  ASSERT_TRUE(backup) << backup.error().message;
  const std::string written = t.read(kConfig);
  EXPECT_EQ(written, builtText(buildHermes(t.home(), twoModels()), t.path(kConfig)));
  EXPECT_TRUE(hermes.Managed(t.home()));
  EXPECT_TRUE(written.starts_with("# mine\nterminal:\n  backend: local\ncustom_providers:\n")) << written;
  EXPECT_EQ(yamlMapGet(yamlMapNode(readBack(written), "model"), "default"), "m1");
}

TEST(Hermes, HomeOverride) {
  TempHome t;
  const std::string elsewhere = t.path("hermes-home");
  ScopedEnv var("HERMES_HOME", " " + elsewhere + " ");
  EXPECT_EQ(hermesConfigPath(t.home()), t.path(kConfig));  // ignored under the tool's home override
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(hermesConfigPath(t.home()), elsewhere + "/config.yaml");
  Client hermes = tableRow("hermes");
  EXPECT_EQ(hermes.Paths(t.home()), std::vector<std::string>{elsewhere + "/config.yaml"});
  std::filesystem::create_directories(elsewhere);
  EXPECT_TRUE(hermes.Detect(t.home()).empty());  // the directory alone is no evidence
  t.write("hermes-home/config.yaml", "theme: dark\n");
  EXPECT_EQ(hermes.Detect(t.home()), std::vector<std::string>{elsewhere + "/config.yaml"});
  auto files = buildHermes(t.home(), twoModels());
  EXPECT_EQ(builtText(files, elsewhere + "/config.yaml"), "theme: dark\n" + kFreshConfig);
}

}  // namespace
}  // namespace velto
