// Where the remembered relay key lives: the system keychain when one answers,
// otherwise the owner-only settings file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/env.hpp"
#include "platform/keychain.hpp"
#include "platform/process.hpp"
#include "store/settings.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::modeOf;
using velto::testing::slurp;
using velto::testing::TempHome;
using velto::testing::WithoutSessionBus;

namespace {

std::string settingsJSON(const std::string& base, const std::string& key) {
  return "{\n  \"base\": \"" + base + "\",\n  \"key\": \"" + key + "\"\n}";
}

// Every file below the data directory whose content mentions the text.
std::vector<std::string> filesMentioning(const std::string& dir, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && slurp(entry.path().string()).find(text) != std::string::npos)
      out.push_back(entry.path().string());
  return out;
}

}  // namespace

TEST(SettingsFallback, NoBusAnswerMeansNoStore) {
  TempHome t;
  WithoutSessionBus noBus(t.home());
  for (const std::string& address : std::vector<std::string>{"", "unix:path=" + t.path("no-such-bus")}) {
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto got = keychainGet(settingsPath());
    ASSERT_FALSE(got) << address;
    EXPECT_TRUE(got.error().Unreachable) << address << ": " << got.error().Message;
    auto set = keychainSet(settingsPath(), "sk-never");
    ASSERT_FALSE(set) << address;
    EXPECT_TRUE(set.error().Unreachable) << address;
  }
}

TEST(SettingsFallback, OwnerOnlyFileAndOneNoticeWithoutTheKey) {
  TempHome t;
  WithoutSessionBus noBus(t.home());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-plain-1"}));
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-plain-2"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "提示：没有可用的系统钥匙串，密钥以明文保存在 " + settingsPath() + "（仅本人可读）\n");
  EXPECT_EQ(slurp(settingsPath()), settingsJSON("https://r.example", "sk-plain-2"));
  EXPECT_EQ(modeOf(settingsPath()), 0600u);
  EXPECT_EQ(modeOf(t.dataDir()), 0700u);
  auto s = loadSettings();
  EXPECT_EQ(s.Base, "https://r.example");
  EXPECT_EQ(s.Key, "sk-plain-2");
}

TEST(SettingsFallback, ForgettingRemovesTheFileAndIsQuietWhenNothingIsKept) {
  TempHome t;
  WithoutSessionBus noBus(t.home());
  EXPECT_TRUE(forgetSettings());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-plain-1"}));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(forgetSettings());
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
  EXPECT_EQ(loadSettings().Key, "");
}

// A session bus on which no keyring answers, as on a server with a user bus:
// the save still succeeds, with the key in the owner-only file.
TEST(BareBus, SaveFallsBackToTheFile) {
  if (getEnv("VELTO_TEST_BARE_BUS").empty())
    GTEST_SKIP() << "needs a session bus without services: run it through `ctest -R store_secret_service`";
  TempHome t;
  auto got = keychainGet(settingsPath());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Unreachable) << got.error().Message;
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-plain"}));
  EXPECT_EQ(slurp(settingsPath()), settingsJSON("https://r.example", "sk-plain"));
  EXPECT_EQ(loadSettings().Key, "sk-plain");
}

// Runs only inside the keyring session that tests/store/secret_service.sh
// starts (CTest entry store_secret_service): a private bus, a throw-away home
// and a gnome-keyring-daemon of its own, so no real keyring is touched. On
// macOS tests/store/macos_keychain.sh (CTest entry store_keychain) runs them
// against a keychain file created for the run instead of the login keychain.
class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getEnv("VELTO_TEST_SECRET_SERVICE").empty())
      GTEST_SKIP() << "needs a keyring daemon of its own: run it through `ctest -R store_secret_service`";
    active_ = true;
  }
  void TearDown() override {
    if (active_) {
      EXPECT_TRUE(keychainDelete(settingsPath()));
    }
  }
  std::optional<std::string> stored() const {
    auto got = keychainGet(settingsPath());
    EXPECT_TRUE(got) << got.error().Message;
    return got ? *got : std::nullopt;
  }

  TempHome t;
  bool active_ = false;
};

TEST_F(SecretService, KeyGoesToTheStoreAndNeverToAFile) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-secret-1"}));
  EXPECT_EQ(slurp(settingsPath()), settingsJSON("https://r.example", ""));
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-secret-2"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(slurp(settingsPath()), settingsJSON("https://r.example", ""));
  EXPECT_EQ(modeOf(settingsPath()), 0600u);
  EXPECT_EQ(filesMentioning(t.home(), "sk-secret"), std::vector<std::string>{});
  EXPECT_EQ(stored(), "sk-secret-2");
  auto s = loadSettings();
  EXPECT_EQ(s.Base, "https://r.example");
  EXPECT_EQ(s.Key, "sk-secret-2");
  // Other tools find the entry under the program's service name and the file's path.
#ifdef __APPLE__
  // Attributes only: reading the secret from another program would ask the user.
  auto viaTool = runProgram({"security", "find-generic-password", "-s", "velto-onboard", "-a", settingsPath(),
                             getEnv("VELTO_ONBOARD_TEST_KEYCHAIN")});
  ASSERT_TRUE(viaTool) << viaTool.error().message;
  EXPECT_NE(viaTool->find("velto-onboard"), std::string::npos) << *viaTool;
#else
  auto viaTool = runProgram({"secret-tool", "lookup", "service", "velto-onboard", "account", settingsPath()});
  ASSERT_TRUE(viaTool) << viaTool.error().message;
  EXPECT_EQ(*viaTool, "sk-secret-2");
#endif
}

// A key in the file comes from an older run or from a save while the store was
// away; either way it is the newest, and the next save moves it into the store.
TEST_F(SecretService, KeyLeftInTheFileMovesIntoTheStoreOnTheNextSave) {
  for (const char* storedBefore : {"", "sk-stale"}) {
    SCOPED_TRACE(storedBefore);
    if (*storedBefore) ASSERT_TRUE(keychainSet(settingsPath(), storedBefore));
    else ASSERT_TRUE(keychainDelete(settingsPath()));
    t.write("Library/Application Support/velto-onboard/settings.json", settingsJSON("https://old.example", "sk-old"));
    auto before = loadSettings();
    EXPECT_EQ(before.Base, "https://old.example");
    EXPECT_EQ(before.Key, "sk-old");
    ASSERT_TRUE(saveSettings(before));
    EXPECT_EQ(slurp(settingsPath()), settingsJSON("https://old.example", ""));
    EXPECT_EQ(stored(), "sk-old");
    EXPECT_EQ(loadSettings().Key, "sk-old");
  }
}

TEST_F(SecretService, StoredKeyOutlivesAMissingOrDamagedFile) {
  ASSERT_TRUE(keychainSet(settingsPath(), "sk-kept"));
  EXPECT_EQ(loadSettings().Key, "sk-kept");
  t.write("Library/Application Support/velto-onboard/settings.json", "{damaged");
  auto s = loadSettings();
  EXPECT_EQ(s.Base, "");
  EXPECT_EQ(s.Key, "sk-kept");
  ASSERT_TRUE(keychainDelete(settingsPath()));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(keychainDelete(settingsPath()));  // nothing left to remove
  EXPECT_EQ(loadSettings().Key, "");
}

TEST_F(SecretService, ForgettingRemovesTheStoredKeyAndTheFile) {
  ASSERT_TRUE(saveSettings({"https://r.example", "sk-forgotten"}));
  ASSERT_EQ(stored(), "sk-forgotten");
  ASSERT_TRUE(forgetSettings());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
  EXPECT_EQ(loadSettings().Key, "");
  EXPECT_TRUE(forgetSettings());
}
