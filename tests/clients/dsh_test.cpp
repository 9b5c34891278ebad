/*
 * Tests the DSH client: building its profile patch and credentials files, keeping user content
 * when the patch is rewritten, moving the default-model entry, deriving provider models and
 * efforts, upgrading credentials, refusing bad input, detecting management, applying, and the
 * DSH_HOME override. Each test makes a fresh TempHome, writes any starting files, and calls
 * buildDsh or one of its narrower helpers. It then compares the exact text, or reads the YAML back
 * and checks nodes and resolved tags. kFreshPatch and kFreshCredentials are the exact output for
 * an empty home with dshParams(), so any change to the emitted layout must update them together.
 */
#include "clients/dsh.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "clients/toml_clients.hpp"
#include "clients/yaml_clients.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::yamlfiles::builtText;
using testing::chatItem;
using testing::yamlfiles::expectApplyRefused;
using testing::modeOf;
using testing::yamlfiles::readBack;
using testing::ScopedEnv;
using testing::yamlfiles::tableRow;
using testing::TempHome;

// The builder writes this patch when no profile directory exists. Once directories exist under
// profiles, it writes their patches instead (see ProfileDirectoriesAndPaths).
const std::string kDesktopPatch = ".dsh/profiles/desktop/cordis.patch.yml";
const std::string kCredentials = ".dsh/.credentials.yaml";

// m1: a chat model with a context length, an output cap and the efforts low
// and high; m2: an image model with no other facts.
Params dshParams(std::string model = "m1", std::vector<std::string> models = {"m1", "m2"}) {
  // The 128000 context becomes contextWindow, the output cap becomes maxTokens, and the two
  // efforts become the reasoningEfforts map in kProviderProfile.
  catalogItem m1 = chatItem("m1", 128000);
  m1.MaxOutputTokens = 8192;
  m1.ReasoningEfforts = {"low", "high"};
  catalogItem m2 = chatItem("m2");
  m2.Type = "image";
  return Params{"https://relay.example", "sk-test", std::move(model), std::move(models), {m1, m2}, {}};
}

// Indented eight spaces so it sits under "velto:" in both the fresh and the user patch. Keys come
// out in alphabetical order, and the efforts become high before low although the params list low
// first. baseURL gets /v1 added, and apiKeyEnv names the variable rather than holding the key.
const std::string kProviderProfile =
    "        api: openai-completions\n"
    "        apiKeyEnv: VELTO_API_KEY\n"
    "        baseURL: https://relay.example/v1\n"
    "        compat:\n"
    "          supportsDeveloperRole: false\n"
    "        displayName: Velto 中转站\n"
    "        models:\n"
    "          - contextWindow: 128000\n"
    "            id: m1\n"
    "            maxTokens: 8192\n"
    "            reasoningEfforts:\n"
    "              high: high\n"
    "              low: low\n"
    "          - contextWindow: 1000000\n"
    "            id: m2\n";

// For an empty home the patch has two entries. The first defines the velto provider; the second
// makes velto and m1 the agent's default.
const std::string kFreshPatch =
    "- id: llm-pi-ai\n"
    "  name: \"@deepseek-ai/dsh-llm-pi-ai\"\n"
    "  config:\n"
    "    providers:\n"
    "      velto:\n" +
    kProviderProfile +
    "- config:\n"
    "    model: m1\n"
    "    provider: velto\n"
    "  id: agent-default-model\n"
    "  name: \"@deepseek-ai/dsh-agent-default-model\"\n";

// The key itself goes only here, under refs, with version 1.
const std::string kFreshCredentials =
    "version: 1\n"
    "refs:\n"
    "  VELTO_API_KEY: sk-test\n";

// Empty home: exactly the desktop patch and the credentials file, two files.
TEST(Dsh, EmptyHomeGetsTheTypicalFiles) {
  TempHome t;
  auto files = buildDsh(t.home(), dshParams());
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  const std::string patch = builtText(files, t.path(kDesktopPatch));
  EXPECT_EQ(patch, kFreshPatch);
  EXPECT_EQ(builtText(files, t.path(kCredentials)), kFreshCredentials);
  EXPECT_EQ(patch.find("sk-test"), std::string::npos);  // the key stays out of the patch

  // The patch is read back to check that values keep their YAML types: supportsDeveloperRole
  // resolves as a bool and maxTokens as an int, not strings.
  YamlNodePtr root = readBack(patch);
  YamlNodePtr velto = yamlMapNode(yamlMapNode(yamlMapNode(yamlSeqEntryByID(root, "llm-pi-ai"), "config"),
                                              "providers"), "velto");
  EXPECT_EQ(yamlMapGet(velto, "apiKeyEnv"), "VELTO_API_KEY");
  EXPECT_EQ(yamlResolvedTag(*yamlMapNode(yamlMapNode(velto, "compat"), "supportsDeveloperRole")), "!!bool");
  EXPECT_EQ(yamlResolvedTag(*yamlMapNode(yamlMapNode(velto, "models")->content[0], "maxTokens")), "!!int");
  EXPECT_TRUE(dshPatchManaged(patch));
  YamlNodePtr credentials = readBack(builtText(files, t.path(kCredentials)));
  EXPECT_EQ(yamlMapGet(yamlMapNode(credentials, "refs"), "VELTO_API_KEY"), "sk-test");
}

// Paths lists both files even before any exists, while Detect finds nothing in an empty home.
TEST(Dsh, ProfileDirectoriesAndPaths) {
  TempHome t;
  Client dsh = tableRow("dsh");
  EXPECT_EQ(dsh.Name, "DeepSeek Harness（DSH）");
  EXPECT_EQ(dsh.Kind, "桌面端");
  EXPECT_TRUE(dsh.Detect(t.home()).empty());
  EXPECT_EQ(dsh.Paths(t.home()), (std::vector<std::string>{t.path(kDesktopPatch), t.path(kCredentials)}));

  for (const char* dir : {".dsh/profiles/work", ".dsh/profiles/a", ".dsh/profiles/.cache",
                          ".dsh/profiles/node_modules"})
    std::filesystem::create_directories(t.path(dir));
  t.write(".dsh/profiles/notes", "plain file\n");
  // Only a and work count, in sorted order; .cache, node_modules and the plain file notes give no
  // patch.
  EXPECT_EQ(dshProfilePatches(t.home()), (std::vector<std::string>{t.path(".dsh/profiles/a/cordis.patch.yml"),
                                                                   t.path(".dsh/profiles/work/cordis.patch.yml")}));
  EXPECT_EQ(dsh.Detect(t.home()), (std::vector<std::string>{t.path(".dsh"), t.path(".dsh/profiles")}));

  auto files = buildDsh(t.home(), dshParams());
  ASSERT_TRUE(files) << files.error().message;
  // Three files: one patch per profile directory plus the credentials. The desktop patch is not
  // written here.
  EXPECT_EQ(files->size(), 3u);
  EXPECT_EQ(builtText(files, t.path(".dsh/profiles/a/cordis.patch.yml")), kFreshPatch);
  EXPECT_EQ(builtText(files, t.path(".dsh/profiles/work/cordis.patch.yml")), kFreshPatch);
}

// A user's patch with comments, a single-quoted name, another entry, and an old velto block
// between two other providers.
const std::string kUserPatch =
    "# DSH profile patch\n"
    "- id: theme\n"
    "  config:\n"
    "    dark: true  # easier on the eyes\n"
    "- id: llm-pi-ai\n"
    "  name: '@deepseek-ai/dsh-llm-pi-ai'\n"
    "  config:\n"
    "    # providers I use\n"
    "    providers:\n"
    "      deepseek:\n"
    "        apiKeyEnv: DEEPSEEK_KEY\n"
    "      velto:\n"
    "        baseURL: https://old.example/v1\n"
    "      ollama:\n"
    "        baseURL: http://localhost:11434/v1\n"
    "    timeout: 30\n"
    "- id: agent-default-model\n"
    "  config:\n"
    "    provider: velto\n"
    "    model: m1  # picked in the app\n"
    "    reasoningEffort: high\n"
    "# end of patch\n";

TEST(Dsh, UserPatchKeepsEverythingItDoesNotOwn) {
  TempHome t;
  t.write(kDesktopPatch, kUserPatch);
  const std::string patch = builtText(buildDsh(t.home(), dshParams()), t.path(kDesktopPatch));
  // Only the velto block is replaced, in place between deepseek and ollama, and the old baseURL
  // goes. Comments and quoting stay, but two spaces before an inline comment become one.
  EXPECT_EQ(patch,
            "# DSH profile patch\n"
            "- id: theme\n"
            "  config:\n"
            "    dark: true # easier on the eyes\n"
            "- id: llm-pi-ai\n"
            "  name: '@deepseek-ai/dsh-llm-pi-ai'\n"
            "  config:\n"
            "    # providers I use\n"
            "    providers:\n"
            "      deepseek:\n"
            "        apiKeyEnv: DEEPSEEK_KEY\n"
            "      velto:\n" +
                kProviderProfile +
                "      ollama:\n"
                "        baseURL: http://localhost:11434/v1\n"
                "    timeout: 30\n"
                "- id: agent-default-model\n"
                "  config:\n"
                "    provider: velto\n"
                "    model: m1 # picked in the app\n"
                "    reasoningEffort: high\n"
                "# end of patch\n");

  // the same write again gives the same text
  t.write(kDesktopPatch, patch);
  // Building again over its own output gives identical text.
  EXPECT_EQ(builtText(buildDsh(t.home(), dshParams()), t.path(kDesktopPatch)), patch);

  // another default model: the model changes and its effort goes
  YamlNodePtr root = readBack(*dshPatchWithProvider(patch, dshParams("m2")));
  YamlNodePtr config = yamlMapNode(yamlSeqEntryByID(root, "agent-default-model"), "config");
  EXPECT_EQ(yamlMapGet(config, "model"), "m2");
  EXPECT_FALSE(yamlMapNode(config, "reasoningEffort"));
  // Four nodes are the keys and values of two pairs, provider and model, since a mapping's content
  // alternates key and value.
  EXPECT_EQ(config->content.size(), 4u);
}

// An entry whose provider is another one is left byte for byte. The patch still counts as managed
// because the llm-pi-ai entry is added after it.
TEST(Dsh, DefaultModelEntryFollowsTheRelayOnly) {
  const std::string foreign =
      "- id: agent-default-model\n"
      "  config:\n"
      "    provider: deepseek\n"
      "    model: deepseek-chat\n"
      "    reasoningEffort: high\n";
  auto text = dshPatchWithProvider(foreign, dshParams());
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(text->starts_with(foreign)) << *text;
  EXPECT_TRUE(dshPatchManaged(*text));

  // an entry without a provider is taken over; the default is the first model when none is chosen
  auto blank = dshPatchWithProvider("- id: agent-default-model\n  config:\n    reasoningEffort: low\n",
                                    dshParams("", {"m2", "m1"}));
  // With no model chosen and models {m2, m1}, the default becomes m2.
  ASSERT_TRUE(blank) << blank.error().message;
  YamlNodePtr config = yamlMapNode(yamlSeqEntryByID(readBack(*blank), "agent-default-model"), "config");
  EXPECT_EQ(yamlMapGet(config, "provider"), "velto");
  EXPECT_EQ(yamlMapGet(config, "model"), "m2");
  EXPECT_FALSE(yamlMapNode(config, "reasoningEffort"));
}

// The requested models are m1, m2, absent, m1 and vision. The repeated m1 is dropped, giving four
// entries.
TEST(Dsh, ProviderProfileModels) {
  Params p = dshParams("m1", {"m1", "m2", "absent", "m1"});
  catalogItem vision = chatItem("vision", 0);
  vision.SupportsImages = true;
  vision.MaxOutAvailable = 4096;
  vision.ReasoningEfforts = {" high ", "off", "High", "low", "ultra", ""};
  p.Catalog.push_back(vision);
  p.Models.push_back("vision");
  Json models = dshProviderProfile(p)["models"];
  ASSERT_EQ(models.size(), 4u);
  // A model missing from the catalog gets only its id.
  EXPECT_EQ(models[2], Json({{"id", "absent"}}));
  // vision has context 0, so it gets no contextWindow. Image support adds the image input, and
  // MaxOutAvailable 4096 becomes maxTokens. " high " is trimmed, while off, ultra and the empty
  // effort go.
  EXPECT_EQ(models[3], Json::parse(R"({"id":"vision","input":["text","image"],"maxTokens":4096,
                                       "reasoningEfforts":{"high":"high","low":"low"}})"));
  // Efforts match case-sensitively: "High" gives nothing, as off does.
  EXPECT_EQ(dshEfforts({"off", "High"}), Json::object());
}

TEST(Dsh, Credentials) {
  struct Case {
    std::string old, expected;
  } cases[] = {
      {"", kFreshCredentials},
      {"{}\n", "{version: 1, refs: {VELTO_API_KEY: sk-test}}\n"},
      // the older flat layout moves under refs
      {"# my keys\na: one\nb: two  # second\n",
       "# my keys\nversion: 1\nrefs:\n  a: one\n  b: two # second\n  VELTO_API_KEY: sk-test\n"},
      {"version: 1\nrefs:\n  VELTO_API_KEY: \"sk-old\"\n  other: x\nextra: true\n",
       "version: 1\nrefs:\n  VELTO_API_KEY: \"sk-test\"\n  other: x\nextra: true\n"},
      {"version: \"1\"\nrefs: none\n", "version: \"1\"\nrefs:\n  VELTO_API_KEY: sk-test\n"},
  };
  // Each case must also read back as valid YAML. Flow style stays flow, a flat file moves under
  // refs and gains version 1, an existing key keeps its quoting, and a scalar refs becomes a
  // mapping.
  for (const auto& c : cases) {
    auto text = dshCredentialsWithKey(c.old, "sk-test");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.expected) << c.old;
    readBack(*text);
  }
  // a key made only of digits stays text
  auto digits = dshCredentialsWithKey("", "12345");
  ASSERT_TRUE(digits);
  // The key is written so that it resolves as a string, not the integer 12345.
  YamlNodePtr key = yamlMapNode(yamlMapNode(readBack(*digits), "refs"), "VELTO_API_KEY");
  EXPECT_EQ(yamlResolvedTag(*key), "!!str");
  EXPECT_EQ(key->value, "12345");
}

TEST(Dsh, RefusalsWriteNothing) {
  struct Case {
    std::string file, text, message;
  } cases[] = {
      {kDesktopPatch, "- [unclosed\n", "profile patch 不是合法 YAML："},
      {kDesktopPatch, "id: llm-pi-ai\n", "profile patch 的根必须是条目数组"},
      {kDesktopPatch, "---\n", "profile patch 的根必须是条目数组"},
      {kCredentials, "refs: {a: \n", "凭据文件不是合法 YAML："},
      {kCredentials, "- a\n", "凭据文件的根必须是映射"},
      {kCredentials, "version: 2\nrefs: {}\n",
       "凭据文件声明 version 2，本工具只会写 version: 1（请先用 DSH 打开一次或手工迁移）"},
  };
  // Every refusal message starts with the file's path and a full-width colon, both from buildDsh
  // and from the whole apply.
  for (const auto& c : cases) {
    TempHome t;
    const std::string path = t.write(c.file, c.text);
    auto files = buildDsh(t.home(), dshParams());
    ASSERT_FALSE(files) << c.text;
    EXPECT_TRUE(files.error().message.starts_with(path + "：" + c.message)) << files.error().message;
    expectApplyRefused("dsh", dshParams(), path, path + "：" + c.message);
    // The other file, the one that was fine, must not have been created.
    EXPECT_FALSE(std::filesystem::exists(t.path(c.file == kCredentials ? kDesktopPatch : kCredentials)));
  }
}

TEST(Dsh, ManagedNeedsTheProviderUnderItsEntry) {
  struct Case {
    std::string text;
    bool managed;
  } cases[] = {
      {"- id: llm-pi-ai\n  config:\n    providers:\n      velto: null\n", true},
      {"- id: other\n  config:\n    providers:\n      velto: {}\n", false},
      {"- id: llm-pi-ai\n  config:\n    providers: [velto]\n", false},
      {"id: llm-pi-ai\n", false},
      {"  \n", false},
      {"- [broken\n", false},
  };
  // Only a velto key in a providers mapping under the llm-pi-ai entry counts, even with a null
  // value. A sequence, another entry, a mapping root, blank text and broken YAML all give false
  // rather than an error.
  for (const auto& c : cases) EXPECT_EQ(dshPatchManaged(c.text), c.managed) << c.text;
}

TEST(Dsh, ApplyOnATemporaryHome) {
  TempHome t;
  Client dsh = tableRow("dsh");
  t.write(".dsh/profiles/desktop/cordis.patch.yml", "- id: theme\n");
  t.write(kCredentials, "version: 1\nrefs:\n  OTHER: x\n");
  ::chmod(t.path(kCredentials).c_str(), 0644);
  EXPECT_FALSE(dsh.Managed(t.home()));
  auto backup = applyClient(dsh, dshParams());
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_TRUE(dsh.Managed(t.home()));
  // The credentials file starts at 0644, and apply leaves it at 0600.
  EXPECT_EQ(modeOf(t.path(kCredentials)), 0600u);
  // The user's OTHER ref stays, with the key added after it.
  EXPECT_EQ(t.read(kCredentials), "version: 1\nrefs:\n  OTHER: x\n  VELTO_API_KEY: sk-test\n");
  EXPECT_EQ(t.read(kDesktopPatch).find("sk-test"), std::string::npos);
}

TEST(Dsh, HomeOverride) {
  TempHome t;
  const std::string elsewhere = t.path("dsh-home");
  ScopedEnv var("DSH_HOME", elsewhere);
  EXPECT_EQ(dshHome(t.home()), t.path(".dsh"));  // ignored under the tool's home override
  // With the tool's override unset for this scope, DSH_HOME takes effect, and the paths sit
  // directly under it with no .dsh between.
  ScopedEnv noOverride("VELTO_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(dshHome(t.home()), elsewhere);
  EXPECT_EQ(tableRow("dsh").Paths(t.home()),
            (std::vector<std::string>{elsewhere + "/profiles/desktop/cordis.patch.yml",
                                      elsewhere + "/.credentials.yaml"}));
  auto files = buildDsh(t.home(), dshParams());
  EXPECT_EQ(builtText(files, elsewhere + "/.credentials.yaml"), kFreshCredentials);
}

}  // namespace
}  // namespace velto
