#include "clients/trae.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clients/toml_clients.hpp"
#include "clients/yaml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::yamlfiles::builtText;
using testing::yamlfiles::expectApplyRefused;
using testing::yamlfiles::readBack;
using testing::inAppSupport;
using testing::relayParams;
using testing::yamlfiles::tableRow;
using testing::TempHome;

const std::string kConfig = inAppSupport("trae_cli/trae_cli.yaml");

std::string relayEntry(const std::string& model) {
  return "  - name: Velto · " + model +
         "\n"
         "    open_ai:\n"
         "      api_key: sk-test\n"
         "      base_url: https://relay.example/v1\n"
         "      model: " +
         model + "\n";
}

TEST(Trae, MissingFileGetsTheModelsList) {
  TempHome t;
  auto files = buildTrae(t.home(), relayParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  const std::string text = builtText(files, t.path(kConfig));
  EXPECT_EQ(text, "models:\n" + relayEntry("m1") + relayEntry("m2"));  // the image model is left out
  YamlNodePtr models = yamlMapNode(readBack(text), "models");
  ASSERT_EQ(models->content.size(), 2u);
  EXPECT_EQ(yamlMapGet(models->content[0], "name"), "Velto · m1");
  EXPECT_EQ(yamlMapGet(yamlMapNode(models->content[1], "open_ai"), "model"), "m2");
  EXPECT_TRUE(traeManaged(text));
}

const std::string kUserConfig =
    "# Trae CLI\n"
    "default_model: mine\n"
    "models:\n"
    "  # my own endpoint\n"
    "  - name: mine\n"
    "    open_ai:\n"
    "      base_url: http://localhost:1234/v1  # lm studio\n"
    "  - name: Velto · handmade\n"
    "    open_ai: {model: x}\n"
    "  - just-a-name\n"
    "  - name: other\n"
    "# after the list\n"
    "log_level: info\n";

TEST(Trae, UserEntriesStayAndTheRelaysAreReplaced) {
  TempHome t;
  t.write(kConfig, kUserConfig);
  const std::string first = builtText(buildTrae(t.home(), relayParams()), t.path(kConfig));
  EXPECT_EQ(first,
            "# Trae CLI\n"
            "default_model: mine\n"
            "models:\n"
            "  # my own endpoint\n"
            "  - name: mine\n"
            "    open_ai:\n"
            "      base_url: http://localhost:1234/v1 # lm studio\n"
            "  - just-a-name\n"
            "  - name: other\n" +
                relayEntry("m1") + relayEntry("m2") +
                "# after the list\n"
                "log_level: info\n");

  // a second write with fewer models replaces the first write's entries
  t.write(kConfig, first);
  const std::string second = builtText(buildTrae(t.home(), relayParams("m2", {"m2"})), t.path(kConfig));
  EXPECT_EQ(second, "# Trae CLI\n"
                    "default_model: mine\n"
                    "models:\n"
                    "  # my own endpoint\n"
                    "  - name: mine\n"
                    "    open_ai:\n"
                    "      base_url: http://localhost:1234/v1 # lm studio\n"
                    "  - just-a-name\n"
                    "  - name: other\n" +
                        relayEntry("m2") +
                        "# after the list\n"
                        "log_level: info\n");
  t.write(kConfig, second);
  EXPECT_EQ(builtText(buildTrae(t.home(), relayParams("m2", {"m2"})), t.path(kConfig)), second);
}

TEST(Trae, ModelsOfTheWrongShapeAreReplaced) {
  TempHome t;
  t.write(kConfig, "models:\n  mine: {name: x}\n");
  EXPECT_EQ(builtText(buildTrae(t.home(), relayParams("m1", {"m1"})), t.path(kConfig)),
            "models:\n" + relayEntry("m1"));
}

TEST(Trae, RefusalsWriteNothing) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"models: [\n", "Trae CLI trae_cli.yaml 不是合法 YAML："},
      {"- models\n", "Trae CLI trae_cli.yaml 的根必须是映射"},
      {"\"text\"\n", "Trae CLI trae_cli.yaml 的根必须是映射"},
  };
  for (const auto& c : cases) {
    TempHome t;
    const std::string path = t.write(kConfig, c.text);
    auto files = buildTrae(t.home(), relayParams());
    ASSERT_FALSE(files) << c.text;
    EXPECT_TRUE(files.error().message.starts_with(c.message)) << files.error().message;
    expectApplyRefused("trae", relayParams(), path, c.message);
  }
}

TEST(Trae, ManagedByNamePrefixAlone) {
  struct Case {
    std::string text;
    bool managed;
  } cases[] = {
      {"models:\n  - name: Velto · m1\n    open_ai: {base_url: https://elsewhere/v1}\n", true},
      {"models:\n  - name: Velto m1\n", false},
      {"models:\n  - Velto · m1\n", false},
      {"models:\n  x:\n    name: Velto · m1\n", false},
      {"- name: Velto · m1\n", false},
      {"   \n", false},
      {"models: [\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(traeManaged(c.text), c.managed) << c.text;
}

TEST(Trae, ApplyOnATemporaryHome) {
  TempHome t;
  Client trae = tableRow("trae");
  EXPECT_EQ(trae.Name, "Trae CLI（TraeCode）");
  EXPECT_EQ(trae.Kind, "CLI");
  EXPECT_EQ(trae.Paths(t.home()), std::vector<std::string>{t.path(kConfig)});
  EXPECT_TRUE(trae.Detect(t.home()).empty());
  std::filesystem::create_directories(t.path(inAppSupport("trae_cli")));
  EXPECT_EQ(trae.Detect(t.home()), std::vector<std::string>{t.path(inAppSupport("trae_cli"))});
  EXPECT_FALSE(trae.Managed(t.home()));
  auto backup = applyClient(trae, relayParams());
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_TRUE(trae.Managed(t.home()));
  EXPECT_EQ(t.read(kConfig), "models:\n" + relayEntry("m1") + relayEntry("m2"));
}

}  // namespace
}  // namespace velto
