// Idle and slowly-sending connections against the real binary: they are shed,
// and the page keeps being answered.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/program.hpp"
#include "support/raw_http.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto::testing;

namespace {

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) close(fd);
  }
};

void allowDescriptors(rlim_t wanted) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < wanted) {
    r.rlim_cur = std::min(wanted, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

// The page's own requests: the page itself and the scan.
void expectPageAnswered(int port) {
  EXPECT_EQ(statusOf(request(port, "GET", "/")), 200);
  EXPECT_EQ(statusOf(request(port, "GET", "/api/scan")), 200);
}

}  // namespace

TEST(Connections, SlowRequestIsDroppedAtTheDeadlineAndAQuickOneIsNot) {
  TempHome home;
  ScopedEnv deadline("VELTO_ONBOARD_TEST_DEADLINE_MS", "1500");
  Running app({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  const int port = servedPort(app);
  ASSERT_GT(port, 0);

  const int slow = connectLoopback(port);
  const std::string head = "GET /api/win/mode HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // One byte every 300 ms keeps any per-byte timer alive; the whole head would take 13 s.
  bool dropped = false;
  for (size_t i = 0; i < head.size() && !dropped; ++i) {
    dropped = !sendAll(slow, head.substr(i, 1)) || closedByPeer(slow, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(dropped) << "a trickled head outlived the request deadline";
  close(slow);

  // A keep-alive connection is answered again and again while it asks in time.
  const int quick = connectLoopback(port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sendAll(quick, head));
    EXPECT_EQ(statusOf(readUntil(quick, "}\n", 10)), 200) << i;
  }
  close(quick);
}

TEST(Connections, PageAnsweredWhileHundredsOfIdleAndSlowConnectionsAreHeld) {
  TempHome home;
  ScopedEnv deadline("VELTO_ONBOARD_TEST_DEADLINE_MS", "2000");
  allowDescriptors(4096);
  Running app({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  const int port = servedPort(app);
  ASSERT_GT(port, 0);

  Sockets idle, slow;
  for (int i = 0; i < 500; ++i) {
    idle.fds.push_back(connectLoopback(port));
    slow.fds.push_back(connectLoopback(port));
  }
  const std::string head = "GET /api/scan HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // Four rounds of one more head byte on every slow connection, the page asked between rounds.
  for (size_t round = 0; round < 4; ++round) {
    for (int fd : slow.fds) sendAll(fd, head.substr(round, 1));
    expectPageAnswered(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  expectPageAnswered(port);
  // Past the deadline the held connections are gone.
  EXPECT_TRUE(closedByPeer(slow.fds.front(), 10));
  EXPECT_TRUE(closedByPeer(idle.fds.back(), 10));
}

TEST(Connections, FullTableDropsTheLongestWaitingNeverTheNewest) {
  TempHome home;
  ScopedEnv capacity("VELTO_ONBOARD_TEST_MAX_CONNECTIONS", "20");
  Running app({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  const int port = servedPort(app);
  ASSERT_GT(port, 0);

  Sockets held;
  for (int i = 0; i < 40; ++i) {
    held.fds.push_back(connectLoopback(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a clear order of age
  }
  expectPageAnswered(port);
  EXPECT_TRUE(closedByPeer(held.fds.front(), 5)) << "the oldest idle connection is still held";
  EXPECT_FALSE(closedByPeer(held.fds.back(), 1)) << "the newest connection was dropped";
}
