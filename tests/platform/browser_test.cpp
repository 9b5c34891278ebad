#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/browser.hpp"
#include "platform/clipboard.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::ScopedEnv;
using velto::testing::slurp;
using velto::testing::TempHome;

namespace {

// An executable stand-in that appends its arguments, one per line, to a log.
std::string recorder(const TempHome& t, const std::string& name, const std::string& log) {
  // The script appends each argument on its own line. The log path is single-quoted inside the
  // script.
  const std::string path = t.write("bin/" + name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log + "'; done\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string waitForFile(const std::string& path) {
  // Polls up to 100 × 50 ms = 5 s for the log to appear. The extra 100 ms lets a script still
  // appending lines finish.
  for (int i = 0; i < 100 && slurp(path) == "<missing>"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return slurp(path);
}

}  // namespace

#ifndef __APPLE__
TEST(OpenURL, StartsTheFirstChromiumFamilyBrowserInAppMode) {
  TempHome t;
  const std::string log = t.path("args.log");
  recorder(t, "chromium", log);
  recorder(t, "vivaldi", t.path("other.log"));
  ScopedEnv path("PATH", t.path("bin"));
  // The "&" and "$(touch x)" must reach the browser literally in the "--app=" argument, so no
  // shell may interpret the URL.
  const std::string url = "http://127.0.0.1:5555/?a=1&b=$(touch x)";
  auto candidates = browserCandidates(url);
  // Both chromium and vivaldi are on PATH. Only the first candidate is started, so other.log must
  // stay missing.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], (std::vector<std::string>{t.path("bin/chromium"), "--app=" + url, "--window-size=1120,780",
                                                     "--no-first-run", "--no-default-browser-check"}));
  openURL(url);
  EXPECT_EQ(waitForFile(log), "--app=" + url + "\n--window-size=1120,780\n--no-first-run\n--no-default-browser-check\n");
  EXPECT_EQ(slurp(t.path("other.log")), "<missing>");
}

TEST(OpenURL, FallsBackToTheSystemOpener) {
  TempHome t;
  const std::string log = t.path("args.log");
  recorder(t, "xdg-open", log);
  ScopedEnv path("PATH", t.path("bin"));
  openURL("http://127.0.0.1:1/");
  EXPECT_EQ(waitForFile(log), "http://127.0.0.1:1/\n");
}

TEST(Clipboard, GoesThroughTheClipboardCommand) {
  TempHome t;
  const std::string store = t.path("clip");
  // A stand-in xclip: "-i" stores standard input, "-o" prints it back.
  const std::string xclip = t.write("bin/xclip", "#!/bin/sh\ncase \"$*\" in *-i*) cat > '" + store + "';; *) cat '" + store +
                                                     "';; esac\n");
  chmod(xclip.c_str(), 0755);
  ScopedEnv path("PATH", t.path("bin") + ":/usr/bin:/bin"), wayland("WAYLAND_DISPLAY", std::nullopt);
  const std::string text = "第一行\n second line\n";
  ASSERT_TRUE(clipboardSet(text));
  auto back = clipboardGet();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, text);
  // An empty text round-trips as empty, not as an error.
  ASSERT_TRUE(clipboardSet(""));
  EXPECT_EQ(*clipboardGet(), "");

  // With PATH pointing at a missing directory, both reading and writing fail, and each message
  // keeps its own prefix.
  ScopedEnv none("PATH", t.path("nothing-here"));
  auto missing = clipboardGet();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("读取剪贴板失败：")) << missing.error().message;
  EXPECT_TRUE(clipboardSet("x").error().message.starts_with("写入剪贴板失败："));
}
#endif
