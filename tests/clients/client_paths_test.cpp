// Where every client's files and installs are looked for on this system: the
// Windows layout (the AppData folders below the test home) in the Windows
// build, and the places they have always been on Linux and macOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "clients/buddy_fixtures.hpp"
#include "clients/claude_desktop.hpp"
#include "clients/locate.hpp"
#include "platform/known_folders.hpp"
#include "store/store.hpp"
#include "support/scoped_env.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto::testing {
namespace {

// File name of the Claude Desktop gateway entry inside the config library.
constexpr const char* kGatewayFile = "00000000-0000-4000-8000-00000000b0d1.json";

// Relative to the home; windows empty when it is the same list.
struct PathsRow {
  // A client table ID; rows must follow the table's order.
  const char* id;
  // The Linux and macOS list, and the Windows list, which is left empty when it equals the first.
  std::vector<std::string> posix, windows;
};

// Returns a reference to one of its arguments, so both must outlive the result's use.
const std::vector<std::string>& forThisSystem(const std::vector<std::string>& posix,
                                              const std::vector<std::string>& windows) {
  return onWindows() && !windows.empty() ? windows : posix;
}

// Joins each relative path onto the temporary home, keeping order.
std::vector<std::string> under(const TempHome& t, const std::vector<std::string>& relative) {
  std::vector<std::string> full;
  for (const auto& r : relative) full.push_back(t.path(r));
  return full;
}

TEST(ClientPaths, EveryClientsFilesOnThisSystem) {
  const std::string as = "Library/Application Support/";
  // Rows mirror allClients() order. A new or reordered client fails the size or ID check before
  // any paths are compared.
  const std::vector<PathsRow> rows = {
      {"claude-code", {".claude/settings.json"}, {}},
      {"claude-desktop",
       {as + "Claude/claude_desktop_config.json", as + "Claude-3p/claude_desktop_config.json",
        as + "Claude-3p/configLibrary/" + kGatewayFile, as + "Claude-3p/configLibrary/_meta.json"},
       {"AppData/Roaming/Claude/claude_desktop_config.json", "AppData/Roaming/Claude-3p/claude_desktop_config.json",
        std::string("AppData/Local/Claude-3p/configLibrary/") + kGatewayFile,
        "AppData/Local/Claude-3p/configLibrary/_meta.json"}},
      {"codex", {".codex/config.toml", ".codex/auth.json", ".codex/velto-model-catalog.json"}, {}},
      {"opencode", {".config/opencode/opencode.json"}, {}},
      {"openclaw", {".openclaw/openclaw.json"}, {}},
      {"hermes", {".hermes/config.yaml"}, {}},
      {"zcode", {".zcode/v2/provider_config.json"}, {}},
      {"workbuddy", {".workbuddy/models.json"}, {}},
      {"kimi", {".kimi-code/config.toml"}, {}},
      {"grok", {".grok/config.toml"}, {}},
      {"antigravity", {".gemini/antigravity-cli/settings.json", ".gemini/antigravity-cli/velto-connection.json"}, {}},
      {"dsh", {".dsh/profiles/desktop/cordis.patch.yml", ".dsh/.credentials.yaml"}, {}},
      {"pi", {".pi/agent/models.json", ".pi/agent/settings.json"}, {}},
      {"minimax-code", {".minimax/config.yaml"}, {}},
      {"qwen", {".qwen/settings.json", ".qwen/.env"}, {}},
      {"codebuddy", {".codebuddy/models.json"}, {}},
      {"chatbox", {as + "xyz.chatboxapp.app/config.json"}, {"AppData/Roaming/xyz.chatboxapp.app/config.json"}},
      {"trae", {as + "trae_cli/trae_cli.yaml"}, {"AppData/Roaming/trae_cli/trae_cli.yaml"}},
  };
  TempHome t;
  const auto table = allClients();
  // The size is checked first so the index loop cannot run past either list.
  ASSERT_EQ(table.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(table[i].ID, rows[i].id);
    EXPECT_EQ(table[i].Paths(t.home()), under(t, forThisSystem(rows[i].posix, rows[i].windows))) << rows[i].id;
  }
  // The program's own data goes beside them.
  EXPECT_EQ(dataDir(), t.path(onWindows() ? "AppData/Roaming/velto-onboard" : as + "velto-onboard"));
}

// Without a test home the folders are the system's own on Windows, and below
// the home that is given elsewhere.
TEST(ClientPaths, ApplicationDataFoldersWithoutATestHome) {
  // Unsetting VELTO_ONBOARD_HOME drops the test home, so the functions follow their real rules for
  // the given home /h.
  ScopedEnv real("VELTO_ONBOARD_HOME", std::nullopt);
  const std::string home = "/h";
  if (!onWindows()) {
    // Outside Windows, both support and local app data resolve to Application Support under the
    // given home, and there are no package folders.
    EXPECT_EQ(appSupportDir(home), "/h/Library/Application Support");
    EXPECT_EQ(localAppDataDir(home), "/h/Library/Application Support");
    EXPECT_TRUE(appPackageDirs(home, "Claude").empty());
    return;
  }
  // On Windows the folders come from the system's known folders, so /h plays no part in them.
  const auto roaming = systemFolder(KnownFolder::RoamingAppData);
  const auto local = systemFolder(KnownFolder::LocalAppData);
  ASSERT_TRUE(roaming && local);
  EXPECT_TRUE(roaming->ends_with("/AppData/Roaming")) << *roaming;
  EXPECT_TRUE(local->ends_with("/AppData/Local")) << *local;
  EXPECT_EQ(appSupportDir(home), *roaming);
  EXPECT_EQ(configDir(home), *roaming);
  EXPECT_EQ(localAppDataDir(home), *local);
  // Package containers sit in Packages under the local folder.
  EXPECT_EQ(systemFolder(KnownFolder::AppPackages), *local + "/Packages");
}

// One file or folder made in an empty home, and whether the client's Detect
// names it on each system.
struct EvidenceRow {
  const char* id;
  // Path relative to the home; a trailing slash marks a folder.
  const char* made;
  // Whether Detect should list the made path on Linux or macOS, and on Windows.
  bool posix, windows;
};

TEST(ClientPaths, InstallEvidenceOnThisSystem) {
  // Programs ending in .exe count only on Windows. A Packages folder named ClaudeHelper_x counts
  // on neither system. Hermes's config file counts on both.
  const std::vector<EvidenceRow> rows = {
      {"claude-code", ".local/bin/claude.exe", false, true},
      {"claude-desktop", "Library/Application Support/Claude/", true, false},
      {"claude-desktop", "AppData/Roaming/Claude/", false, true},
      {"claude-desktop", "AppData/Roaming/Claude-3p/", false, true},
      {"claude-desktop", "AppData/Local/AnthropicClaude/claude.exe", false, true},
      {"claude-desktop", "AppData/Local/Packages/Claude_pzs8sxrjxfjjc/", false, true},
      {"claude-desktop", "AppData/Local/Packages/ClaudeHelper_x/", false, false},
      {"codex", "AppData/Local/Programs/OpenAI/Codex/bin/codex.exe", false, true},
      {"codex", "AppData/Local/Packages/OpenAI.Codex_2p2nqsd0c76g0/", false, true},
      {"zcode", "AppData/Local/Programs/ZCode/", false, true},
      {"workbuddy", "AppData/Local/Programs/WorkBuddy/WorkBuddy.exe", false, true},
      {"workbuddy", "AppData/Roaming/WorkBuddy/", false, true},
      {"workbuddy", "Library/Application Support/WorkBuddy/", true, false},
      {"kimi", "AppData/Local/Programs/Kimi/", false, true},
      {"grok", "AppData/Local/Programs/Grok/", false, true},
      {"grok", ".grok/bin/grok.exe", false, true},
      {"antigravity", "AppData/Local/agy/bin/agy.exe", false, true},
      {"antigravity", "Library/Application Support/agy/bin/agy.exe", true, false},
      {"antigravity", "AppData/Local/Programs/Antigravity/", false, true},
      {"minimax-code", ".minimax-code/mcode.cmd", false, true},
      {"chatbox", "AppData/Roaming/xyz.chatboxapp.app/", false, true},
      {"chatbox", "AppData/Roaming/xyz.chatboxapp.ce/", false, true},
      {"chatbox", "Library/Application Support/xyz.chatboxapp.ce/", true, false},
      {"chatbox", "AppData/Local/Programs/Chatbox/Chatbox.exe", false, true},
      {"trae", "AppData/Roaming/trae_cli/", false, true},
      {"trae", "Library/Application Support/trae_cli/", true, false},
      {"hermes", ".hermes/config.yaml", true, true},
  };
  // An empty PATH keeps programs installed on the machine from showing up as evidence.
  ScopedEnv noPath("PATH", "");
  for (const auto& row : rows) {
    TempHome t;
    std::string made = row.made;
    // The slash is stripped before the folder is made, because Detect reports the path without it.
    if (made.ends_with('/')) {
      made.pop_back();
      std::filesystem::create_directories(t.path(made));
    } else {
      t.write(made, "");
    }
    const auto evidence = clientByID(row.id).Detect(t.home());
    // Only membership matters; any other evidence in the list is ignored.
    const bool found = std::ranges::find(evidence, t.path(made)) != evidence.end();
    EXPECT_EQ(found, onWindows() ? row.windows : row.posix) << row.id << " " << made;
  }
}

// The packaged (MSIX) Claude Desktop reads the copies in its package
// container; a data directory that only the user's own folder has stays
// there. Nothing of it applies outside Windows.
TEST(ClientPaths, ClaudeDesktopPackagedApp) {
  const std::string package = "AppData/Local/Packages/Claude_pzs8sxrjxfjjc/";
  // Inside a package container, the app's Roaming and Local folders live under LocalCache.
  const std::string roaming = package + "LocalCache/Roaming/";
  const std::string library = package + "LocalCache/Local/Claude-3p/configLibrary/";
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    std::vector<std::string> windows;  // normal config, 3p config, gateway
  } cases[] = {
      {"package used",
       {roaming + "Claude"},
       {roaming + "Claude/claude_desktop_config.json", roaming + "Claude-3p/claude_desktop_config.json",
        library + kGatewayFile}},
      {"older folders kept",
       {package, "AppData/Roaming/Claude", "AppData/Local/Claude-3p"},
       {"AppData/Roaming/Claude/claude_desktop_config.json", roaming + "Claude-3p/claude_desktop_config.json",
        std::string("AppData/Local/Claude-3p/configLibrary/") + kGatewayFile}},
      {"the package that ran",
       {"AppData/Local/Packages/Claude_0000/", roaming + "Claude"},
       {roaming + "Claude/claude_desktop_config.json", roaming + "Claude-3p/claude_desktop_config.json",
        library + kGatewayFile}},
  };
  const std::string as = "Library/Application Support/";
  const std::vector<std::string> posix = {as + "Claude/claude_desktop_config.json",
                                          as + "Claude-3p/claude_desktop_config.json",
                                          as + "Claude-3p/configLibrary/" + kGatewayFile};
  for (const auto& c : cases) {
    TempHome t;
    for (const auto& dir : c.dirs) std::filesystem::create_directories(t.path(dir));
    auto paths = claudeDesktopPaths(t.home());
    // Keeps the two configs and the gateway; the index path is not compared here.
    paths.resize(3);
    EXPECT_EQ(paths, under(t, onWindows() ? c.windows : posix)) << c.what;
  }
}

// OpenClaw takes its home from HOME before the system's (on Windows too);
// OpenClaw and Qwen Code both expand a leading "~", "~/" and "~\".
TEST(ClientPaths, HomeRulesOfOpenClawAndQwen) {
  TempHome t;
  // The test home and both OpenClaw overrides are cleared, so only HOME, OPENCLAW_HOME and
  // QWEN_HOME vary per row.
  ScopedEnv real("VELTO_ONBOARD_HOME", std::nullopt);
  ScopedEnv configPath("OPENCLAW_CONFIG_PATH", std::nullopt);
  ScopedEnv stateDir("OPENCLAW_STATE_DIR", std::nullopt);
  const std::string own = t.path("own");
  struct Case {
    std::optional<std::string> home, openclawHome, qwenHome;
    // Trace with HOME=own: OpenClaw's "~/oc" becomes own/oc, while Qwen's "~/q" lands under the
    // passed home, so Qwen's "~" does not follow HOME. The backslash forms keep their separator,
    // and absolute values are used as given.
    std::string openclaw, qwen;  // the files each reads
  } cases[] = {
      {own, std::nullopt, std::nullopt, own + "/.openclaw/openclaw.json", t.path(".qwen/settings.json")},
      {std::nullopt, std::nullopt, "~", t.path(".openclaw/openclaw.json"), t.home() + "/settings.json"},
      {own, "~/oc", "~/q", own + "/oc/.openclaw/openclaw.json", t.path("q/settings.json")},
      {own, "~\\oc", "~\\q", own + "\\oc/.openclaw/openclaw.json", t.home() + "\\q/settings.json"},
      {own, t.path("abs"), t.path("abs"), t.path("abs/.openclaw/openclaw.json"), t.path("abs/settings.json")},
  };
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv openclawHome("OPENCLAW_HOME", c.openclawHome);
    ScopedEnv qwenHome("QWEN_HOME", c.qwenHome);
    EXPECT_EQ(clientByID("openclaw").ReadPaths(t.home()).front(), c.openclaw);
    EXPECT_EQ(clientByID("qwen").ReadPaths(t.home()).front(), c.qwen);
  }
}

}  // namespace
}  // namespace velto::testing
