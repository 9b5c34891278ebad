// Detach over the client table: each client's realistic configuration is
// written with the relay through the real apply transaction, then the relay
// is taken out again. The formats' own parsers judge what is left.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "clients/client_fixtures.hpp"
#include "clients/detach_fixtures.hpp"
#include "formats/text.hpp"
#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

using testing::applyError;
using testing::ClientSetup;
using testing::clientByID;
using testing::inAppSupport;
using testing::oddSetups;
using testing::realisticSetups;
using testing::richParams;
using testing::slurp;
using testing::TempHome;

namespace fs = std::filesystem;

Json yamlData(const YamlNodePtr& node) {
  if (!node) return nullptr;
  switch (node->kind) {
    case YamlKind::Mapping: {
      Json out = Json::object();
      for (size_t i = 0; i + 1 < node->content.size(); i += 2)
        out[node->content[i]->value] = yamlData(node->content[i + 1]);
      return out;
    }
    case YamlKind::Sequence: {
      Json out = Json::array();
      for (const auto& item : node->content) out.push_back(yamlData(item));
      return out;
    }
    case YamlKind::Alias: return yamlData(node->alias);
    default: return yamlResolvedTag(*node) + " " + node->value.str();
  }
}

std::string nonBlankLines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!trimSpace(line).empty()) out += line + "\n";
  return out;
}

// The file's data as its own format's parser reads it, for comparing.
std::string dataOf(const std::string& path, const std::string& text) {
  try {
    if (path.ends_with(".json")) return Json::parse(stripJSONC(text)).dump();
    if (path.ends_with(".toml")) {
      std::ostringstream out;
      out << toml::json_formatter{toml::parse(text)};
      return out.str();
    }
    if (path.ends_with(".yaml") || path.ends_with(".yml")) {
      auto doc = parseYAML(text);
      if (!doc) return "not YAML: " + doc.error().message;
      return yamlData(rootOf(*doc)).dump();
    }
  } catch (const std::exception& e) {
    return std::string("does not parse: ") + e.what();
  }
  return nonBlankLines(text);
}

FileMap writeSetup(const TempHome& t, const ClientSetup& setup) {
  for (const auto& [relative, content] : setup.files) t.write(relative, content);
  FileMap original;
  for (const auto& path : clientByID(setup.id).Paths(t.home()))
    if (fs::exists(path)) original[path] = slurp(path);
  return original;
}

// A later write with other models, its files written directly: the backups
// of two applies within one second would wait for the next.
void rewrite(const std::string& id, const std::string& home, const Params& p) {
  auto files = clientByID(id).Build(home, p);
  ASSERT_TRUE(files) << files.error().message;
  for (const auto& [path, text] : *files) std::ofstream(path, std::ios::binary) << text;
}

void carryOut(const DetachPlan& plan) {
  for (const auto& [path, text] : plan.files) std::ofstream(path, std::ios::binary) << text;
  for (const auto& path : plan.removed) fs::remove(path);
}

// Detaches the client and carries the plan out; false when Detach failed.
bool detach(const std::string& id, const std::string& home, const FileMap& original) {
  auto plan = clientByID(id).Detach(home, original);
  EXPECT_TRUE(plan) << id << ": " << plan.error().message;
  if (!plan) return false;
  carryOut(*plan);
  return true;
}

// Every original file holds the expected data again, and every file the
// write created is gone.
void expectOriginalData(const ClientSetup& setup, const std::string& home, const FileMap& expected) {
  for (const auto& [path, text] : expected) {
    ASSERT_TRUE(fs::exists(path)) << setup.id << ": " << path << " is gone";
    EXPECT_EQ(dataOf(path, slurp(path)), dataOf(path, text)) << setup.id << ": " << path << "\n" << slurp(path);
  }
  for (const auto& path : clientByID(setup.id).Paths(home)) {
    if (!expected.contains(path)) {
      EXPECT_FALSE(fs::exists(path)) << setup.id << ": " << path << " stays";
    }
  }
  EXPECT_FALSE(clientByID(setup.id).Managed(home)) << setup.id;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " not in\n" << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Applies the setup (once, or twice with other models), detaches, and
// expects the original data and bytes.
void expectRoundTrip(const ClientSetup& setup) {
  for (int writes : {1, 2}) {
    SCOPED_TRACE(setup.id + ", writes: " + std::to_string(writes));
    TempHome t;
    const FileMap original = writeSetup(t, setup);
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    if (writes == 2) rewrite(setup.id, t.home(), richParams("m2", {"m2", "m1"}));
    ASSERT_TRUE(clientByID(setup.id).Managed(t.home()));
    if (!detach(setup.id, t.home(), original)) continue;

    expectOriginalData(setup, t.home(), original);
    for (const auto& [path, text] : original) EXPECT_EQ(slurp(path), text) << path;
  }
}

TEST(Detach, AfterWritesTheOriginalComesBackByteForByte) {
  for (const auto& setup : realisticSetups()) expectRoundTrip(setup);
}

TEST(Detach, ShapesTheWriteChangedComeBackToo) {
  for (const auto& setup : oddSetups()) expectRoundTrip(setup);
}

TEST(Detach, KeepsWhatTheUserChangedAfterTheWrite) {
  for (const auto& setup : realisticSetups()) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    FileMap expected = writeSetup(t, setup);
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    const std::string edited = t.path(setup.edit.file);
    t.write(setup.edit.file, replaced(t.read(setup.edit.file), setup.edit.from, setup.edit.to));
    if (!detach(setup.id, t.home(), expected)) continue;

    expected[edited] = replaced(expected[edited], setup.edit.from, setup.edit.to);
    expectOriginalData(setup, t.home(), expected);
  }
}

TEST(Detach, FilesTheWriteCreatedGo) {
  for (const auto& setup : realisticSetups()) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    if (!detach(setup.id, t.home(), {})) continue;
    for (const auto& path : clientByID(setup.id).Paths(t.home())) EXPECT_FALSE(fs::exists(path)) << path;
  }
}

// Without the original backup nothing can be given back, but the relay still
// goes and the user's own settings stay.
TEST(Detach, WithoutTheOriginalTheRelayStillGoes) {
  for (const auto& setup : realisticSetups()) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    writeSetup(t, setup);
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    if (!detach(setup.id, t.home(), {})) continue;
    EXPECT_FALSE(clientByID(setup.id).Managed(t.home()));
    EXPECT_NE(t.read(setup.edit.file).find(setup.edit.from), std::string::npos) << t.read(setup.edit.file);
  }
}


// Configurations that hold, of the user's own, values that the writes also
// set where they carry no marker of the relay.
const std::vector<ClientSetup> kLookalikes = {
    {"claude-code", {{".claude/settings.json", R"({"env": {"ANTHROPIC_MODEL": "opus"}, "model": "opus"})"}}, {}},
    {"claude-desktop",
     {{inAppSupport("Claude/claude_desktop_config.json"), R"({"deploymentMode": "3p"})"}}, {}},
    {"codex", {{".codex/auth.json", R"({"auth_mode": "apikey", "OPENAI_API_KEY": "sk-own"})"}}, {}},
    {"openclaw", {{".openclaw/openclaw.json", R"({"models": {"mode": "merge", "providers": {}}})"}}, {}},
    {"zcode", {{".zcode/v2/provider_config.json", R"({"config": {"providerOrder": []}})"}}, {}},
    {"antigravity", {{".gemini/antigravity-cli/settings.json", R"({"modelProvider": "gemini"})"}}, {}},
    {"qwen", {{".qwen/settings.json", R"({"security": {"auth": {"selectedType": "openai"}}})"}}, {}},
    {"chatbox",
     {{inAppSupport("xyz.chatboxapp.app/config.json"), R"({"settings": {"__version": 6}})"}}, {}},
};

// A client that holds nothing of the relay is left as it is, with or without
// an original to go by.
TEST(Detach, ChangesNothingWhereTheRelayIsNot) {
  std::vector<ClientSetup> setups = realisticSetups();
  setups.insert(setups.end(), kLookalikes.begin(), kLookalikes.end());
  for (const auto& setup : setups) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    const FileMap current = writeSetup(t, setup);
    for (const FileMap& original : {current, FileMap{}}) {
      auto plan = clientByID(setup.id).Detach(t.home(), original);
      ASSERT_TRUE(plan) << plan.error().message;
      for (const auto& [path, text] : plan->files) ADD_FAILURE() << "rewrites " << path << ":\n" << text;
      for (const auto& path : plan->removed) ADD_FAILURE() << "removes " << path;
    }
  }
}

// The user changed a value the write had set (pointed the client elsewhere
// by hand): that value is the user's now and stays, with what goes with it.
TEST(Detach, KeepsTheUsersOwnValueInAFieldTheWriteSet) {
  struct Case {
    std::string id;
    testing::UserEdit edit;
    std::string kept;  // stands in the file after the detach
  };
  const std::vector<Case> cases = {
      {"codex", {".codex/config.toml", "model_provider = \"velto\"", "model_provider = \"openrouter\""},
       "model = \"m1\""},
      {"opencode", {".config/opencode/opencode.json", "\"velto/m1\"", "\"ollama/llama3\""}, "\"ollama/llama3\""},
      {"claude-desktop",
       {inAppSupport("Claude/claude_desktop_config.json"), "\"3p\"", "\"1p\""}, "\"1p\""},
      {"hermes", {".hermes/config.yaml", "provider: velto", "provider: openrouter"},
       "default: m1"},
      {"dsh", {".dsh/profiles/desktop/cordis.patch.yml", "provider: velto", "provider: deepseek"}, "model: m1"},
      {"grok", {".grok/config.toml", "default = \"velto/m1\"", "default = \"grok-4\""}, "temperature = 0.2"},
      {"pi", {".pi/agent/settings.json", "\"defaultProvider\": \"velto\"", "\"defaultProvider\": \"ollama\""},
       "\"defaultModel\": \"m1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const ClientSetup& setup = *std::ranges::find(realisticSetups(), c.id, &ClientSetup::id);
    TempHome t;
    const FileMap original = writeSetup(t, setup);
    ASSERT_EQ(applyError(c.id, richParams()), "");
    t.write(c.edit.file, replaced(t.read(c.edit.file), c.edit.from, c.edit.to));
    if (!detach(c.id, t.home(), original)) continue;
    const std::string text = t.read(c.edit.file);
    EXPECT_NE(text.find(c.edit.to), std::string::npos) << text;
    EXPECT_NE(text.find(c.kept), std::string::npos) << text;
    EXPECT_FALSE(clientByID(c.id).Managed(t.home()));
  }
}

// A file the write created, to which the user has since added settings of
// their own, stays with only those.
TEST(Detach, ACreatedFileWithTheUsersOwnSettingsStays) {
  struct Case {
    std::string id;
    testing::UserEdit edit;
    std::string left;  // the file's whole text after the detach
  };
  const std::vector<Case> cases = {
      {"claude-code", {".claude/settings.json", "{\n", "{\n  \"theme\": \"dark\",\n"}, "{\n  \"theme\": \"dark\"\n}\n"},
      {"qwen", {".qwen/.env", "VELTO_API_KEY=", "DEBUG=1\nVELTO_API_KEY="}, "DEBUG=1\n"},
      {"kimi", {".kimi-code/config.toml", "[providers.velto]", "[loop_control]\nmax_steps_per_run = 5\n\n[providers.velto]"},
       "[loop_control]\nmax_steps_per_run = 5\n"},
      {"trae", {inAppSupport("trae_cli/trae_cli.yaml"), "models:", "max_steps: 9\nmodels:"},
       "max_steps: 9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TempHome t;
    ASSERT_EQ(applyError(c.id, richParams()), "");
    t.write(c.edit.file, replaced(t.read(c.edit.file), c.edit.from, c.edit.to));
    if (!detach(c.id, t.home(), {})) continue;
    EXPECT_EQ(t.read(c.edit.file), c.left);
  }
}

// A file that no longer reads in its format is refused, never rewritten.
TEST(Detach, RefusesAFileThatDoesNotRead) {
  struct Case {
    std::string id, file, text, message;
  };
  const std::vector<Case> cases = {
      {"opencode", ".config/opencode/opencode.json", "{\"model\": \"velto/m1\",", "OpenCode opencode.json 不是合法 JSON："},
      {"kimi", ".kimi-code/config.toml", "default_model = \"velto/m1\"\n[providers.velto\n",
       "Kimi Code config.toml 不是合法 TOML："},
      {"minimax-code", ".minimax/config.yaml", "custom_provider: [velto\n", "MiniMax Code config.yaml 不是合法 YAML："},
      {"trae", inAppSupport("trae_cli/trae_cli.yaml"), "- name: Velto · m1\n",
       "Trae CLI trae_cli.yaml 的根必须是映射"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TempHome t;
    t.write(c.file, c.text);
    auto plan = clientByID(c.id).Detach(t.home(), {});
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().message.starts_with(c.message)) << plan.error().message;
  }
  TempHome t;  // the file's path leads a patch's message, as in a write
  const std::string patch = t.write(".dsh/profiles/work/cordis.patch.yml", "id: llm-pi-ai\n");
  auto plan = clientByID("dsh").Detach(t.home(), {});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message, patch + "：profile patch 的根必须是条目数组");
}

}  // namespace
}  // namespace velto
