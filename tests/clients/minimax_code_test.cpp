#include "clients/minimax_code.hpp"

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
using testing::ScopedEnv;
using testing::yamlfiles::tableRow;
using testing::TempHome;

const std::string kConfig = ".minimax/config.yaml";

// m1: a text model with reasoning and a context length; m2: a video model.
Params minimaxParams(std::string model = "m1", std::vector<std::string> models = {"m1", "m2"}) {
  catalogItem m1 = chatItem("m1", 200000);
  m1.SupportsReasoning = true;
  catalogItem m2 = chatItem("m2");
  m2.Type = "video";
  return Params{"https://relay.example", "sk-test", std::move(model), std::move(models), {m1, m2}, {}};
}

const std::string kProvider =
    "  velto:\n"
    "    api: openai-completions\n"
    "    enabled: true\n"
    "    kind: custom\n"
    "    models:\n"
    "      m1:\n"
    "        limit:\n"
    "          context: 200000\n"
    "        modalities:\n"
    "          input:\n"
    "            - text\n"
    "          output:\n"
    "            - text\n"
    "        name: m1\n"
    "        reasoning: true\n"
    "    name: Velto 中转站\n"
    "    options:\n"
    "      apiKey: sk-test\n"
    "      baseURL: https://relay.example/v1\n";

TEST(MinimaxCode, MissingFileGetsTheTypicalConfig) {
  TempHome t;
  auto files = buildMinimaxCode(t.home(), minimaxParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  const std::string text = builtText(files, t.path(kConfig));
  EXPECT_EQ(text, "custom_provider:\n" + kProvider);
  YamlNodePtr velto = yamlMapNode(yamlMapNode(readBack(text), "custom_provider"), "velto");
  EXPECT_EQ(yamlResolvedTag(*yamlMapNode(velto, "enabled")), "!!bool");
  EXPECT_EQ(yamlMapNode(velto, "models")->content.size(), 2u);  // the video model is left out
  EXPECT_TRUE(minimaxCodeManaged(text));
}

const std::string kUserConfig =
    "# MiniMax Code settings\n"
    "theme: dark  # UI\n"
    "custom_provider:\n"
    "  # my own gateway\n"
    "  gateway:\n"
    "    api: openai-completions\n"
    "    options:\n"
    "      baseURL: 'https://gw.example/v1'\n"
    "  velto:\n"
    "    name: old relay\n"
    "    extra: kept by hand\n"
    "  local:\n"
    "    enabled: false\n"
    "# last words\n";

TEST(MinimaxCode, UserConfigKeepsEverythingOutsideItsEntry) {
  TempHome t;
  t.write(kConfig, kUserConfig);
  const std::string text = builtText(buildMinimaxCode(t.home(), minimaxParams()), t.path(kConfig));
  EXPECT_EQ(text,
            "# MiniMax Code settings\n"
            "theme: dark # UI\n"
            "custom_provider:\n"
            "  # my own gateway\n"
            "  gateway:\n"
            "    api: openai-completions\n"
            "    options:\n"
            "      baseURL: 'https://gw.example/v1'\n" +
                kProvider +
                "  local:\n"
                "    enabled: false\n"
                "# last words\n");
  t.write(kConfig, text);
  EXPECT_EQ(builtText(buildMinimaxCode(t.home(), minimaxParams()), t.path(kConfig)), text);
}

TEST(MinimaxCode, ModelEntries) {
  TempHome t;
  Params p = minimaxParams("m10", {"m10", "m9", "vision", "absent"});
  catalogItem vision = chatItem("vision");
  vision.SupportsImages = true;
  vision.MaxOutputTokens = 4096;
  p.Catalog.push_back(chatItem("m10", 0));
  p.Catalog.push_back(chatItem("m9"));
  p.Catalog.push_back(vision);
  YamlNodePtr root = readBack(builtText(buildMinimaxCode(t.home(), p), t.path(kConfig)));
  YamlNodePtr models = yamlMapNode(yamlMapNode(yamlMapNode(root, "custom_provider"), "velto"), "models");
  ASSERT_EQ(models->content.size(), 8u);
  std::vector<std::string> keys;
  for (size_t i = 0; i < models->content.size(); i += 2) keys.push_back(models->content[i]->value);
  EXPECT_EQ(keys, (std::vector<std::string>{"absent", "m9", "m10", "vision"}));
  EXPECT_EQ(yamlMapNode(models, "absent")->content.size(), 2u);  // name alone
  YamlNodePtr m9 = yamlMapNode(models, "m9");
  EXPECT_FALSE(yamlMapNode(m9, "limit"));
  EXPECT_TRUE(yamlMapNode(m9, "modalities"));
  EXPECT_FALSE(yamlMapNode(m9, "reasoning"));
  YamlNodePtr v = yamlMapNode(models, "vision");
  EXPECT_EQ(yamlMapNode(yamlMapNode(v, "modalities"), "input")->content.size(), 2u);
  EXPECT_EQ(yamlMapGet(yamlMapNode(v, "limit"), "output"), "4096");
  EXPECT_FALSE(yamlMapNode(yamlMapNode(v, "limit"), "context"));

  // only media models: all of them are listed
  YamlNodePtr media = readBack(builtText(buildMinimaxCode(t.home(), minimaxParams("m2", {"m2"})), t.path(kConfig)));
  EXPECT_TRUE(yamlMapNode(yamlMapNode(yamlMapNode(yamlMapNode(media, "custom_provider"), "velto"), "models"), "m2"));
}

TEST(MinimaxCode, ProviderMappingOfTheWrongShapeIsReplaced) {
  TempHome t;
  t.write(kConfig, "custom_provider: none\nother: 1\n");
  const std::string text = builtText(buildMinimaxCode(t.home(), minimaxParams()), t.path(kConfig));
  EXPECT_EQ(text, "custom_provider:\n" + kProvider + "other: 1\n");
}

TEST(MinimaxCode, RefusalsWriteNothing) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"custom_provider: {velto: \n", "MiniMax Code config.yaml 不是合法 YAML："},
      {"- a\n- b\n", "MiniMax Code config.yaml 的根必须是映射"},
      {"plain\n", "MiniMax Code config.yaml 的根必须是映射"},
  };
  for (const auto& c : cases) {
    TempHome t;
    const std::string path = t.write(kConfig, c.text);
    auto files = buildMinimaxCode(t.home(), minimaxParams());
    ASSERT_FALSE(files) << c.text;
    EXPECT_TRUE(files.error().message.starts_with(c.message)) << files.error().message;
    expectApplyRefused("minimax-code", minimaxParams(), path, c.message);
  }
}

TEST(MinimaxCode, Managed) {
  struct Case {
    std::string text;
    bool managed;
  } cases[] = {
      {"custom_provider:\n  velto: {}\n", true},
      {"custom_provider:\n  other: {}\n", false},
      {"custom_provider: velto\n", false},
      {"velto: {}\n", false},
      {"- custom_provider\n", false},
      {"", false},
      {"{broken\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(minimaxCodeManaged(c.text), c.managed) << c.text;
}

TEST(MinimaxCode, ApplyOnATemporaryHome) {
  TempHome t;
  Client mm = tableRow("minimax-code");
  EXPECT_EQ(mm.Name, "MiniMax Code（mcode）");
  EXPECT_EQ(mm.Kind, "CLI + 桌面端");
  EXPECT_TRUE(mm.Detect(t.home()).empty());
  t.write(kConfig, "theme: dark\n");
  EXPECT_EQ(mm.Detect(t.home()), (std::vector<std::string>{t.path(".minimax"), t.path(kConfig)}));
  EXPECT_FALSE(mm.Managed(t.home()));
  auto backup = applyClient(mm, minimaxParams());
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_TRUE(mm.Managed(t.home()));
  EXPECT_EQ(t.read(kConfig), "theme: dark\ncustom_provider:\n" + kProvider);
}

TEST(MinimaxCode, HomeOverrides) {
  TempHome t;
  ScopedEnv first("MINIMAX_DATA_DIR", t.path("mm"));
  ScopedEnv second("MAVIS_DATA_DIR", t.path("mavis"));
  EXPECT_EQ(minimaxCodeHome(t.home()), t.path(".minimax"));  // ignored under the tool's home override
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(minimaxCodeHome(t.home()), t.path("mm"));
  EXPECT_EQ(tableRow("minimax-code").Paths(t.home()), std::vector<std::string>{t.path("mm/config.yaml")});
  {
    ScopedEnv none("MINIMAX_DATA_DIR", "  ");
    EXPECT_EQ(minimaxCodeHome(t.home()), t.path("mavis"));
    auto files = buildMinimaxCode(t.home(), minimaxParams());
    EXPECT_EQ(builtText(files, t.path("mavis/config.yaml")), "custom_provider:\n" + kProvider);
  }
}

}  // namespace
}  // namespace velto
