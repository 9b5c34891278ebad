// Programs the real binary starts (the browser, the clipboard helpers) get its
// standard streams and no other descriptor, however many connections it holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/program.hpp"
#include "support/raw_http.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto::testing;

namespace {

// A stand-in program that lists its own open descriptors into `listing`.
void fakeProgram(const TempHome& home, const std::string& name, const std::string& listing) {
  const std::string path = home.write("bin/" + name, "#!/bin/sh\nexec ls -l /proc/self/fd/ > " + listing + "\n");
  chmod(path.c_str(), 0755);
}

// Descriptors of a listing other than 0-2 and the one ls reads the listing through.
std::string strayDescriptors(const std::string& listing) {
  std::istringstream lines(listing);
  std::string line, stray;
  while (std::getline(lines, line)) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::string fd = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    if (fd == "0" || fd == "1" || fd == "2" || line.ends_with("/fd")) continue;
    stray += line + "\n";
  }
  return stray;
}

std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 100 && slurp(path) == "<missing>"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return slurp(path);
}

}  // namespace

TEST(Children, GetOnlyTheStandardStreams) {
  if (access("/proc/self/fd", R_OK) != 0) GTEST_SKIP() << "no /proc";
  TempHome home;
  fakeProgram(home, "chromium", home.path("browser-fds"));
  fakeProgram(home, "xclip", home.path("clipboard-fds"));
  ScopedEnv path("PATH", home.path("bin") + ":/usr/bin:/bin");
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  Running app({VELTO_BINARY, "-serve", "-port", "0"});  // opens the page in the "browser"
  const int port = servedPort(app);
  ASSERT_GT(port, 0);

  const std::string browser = waitForFile(home.path("browser-fds"));
  ASSERT_NE(browser, "<missing>");
  EXPECT_EQ(strayDescriptors(browser), "") << browser;

  std::vector<int> held;
  for (int i = 0; i < 20; ++i) held.push_back(connectLoopback(port));
  const std::string half = "GET /api/scan HTTP/1.1\r\nHost: 127.0.0.1";
  for (int fd : held) sendAll(fd, half);
  EXPECT_EQ(statusOf(request(port, "GET", "/api/clipboard")), 200);
  const std::string clipboard = slurp(home.path("clipboard-fds"));
  EXPECT_NE(clipboard.find(" 0 -> pipe:"), std::string::npos) << clipboard;
  EXPECT_EQ(strayDescriptors(clipboard), "") << clipboard;
  for (int fd : held) close(fd);
}
