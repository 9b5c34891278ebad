#include <gtest/gtest.h>

#include "service/lifetime.hpp"

using namespace velto;

namespace {

// A simulated clock: every check interval advances wall and monotonic time by
// 3 seconds, and scheduled page events fire when their second is reached.
struct Simulation {
  int64_t start = 1'000'000;
  int64_t now = start;
  std::vector<std::pair<int64_t, bool>> events;  // (seconds after start, isPing)
  PageStamps stamps;

  int64_t run() {
    WatchClock clock{[this] { return now; }, [this] { return double(now); },
                     [this] {
                       for (int i = 0; i < 3; ++i) {
                         ++now;
                         for (auto [at, ping] : events)
                           if (start + at == now) (ping ? stamps.lastPing : stamps.lastBye).exchange(now);
                       }
                     }};
    waitForPageGone(stamps, clock);
    return now - start;
  }
};

}  // namespace

TEST(PageLifetime, ExitRule) {
  {
    Simulation s;  // the page never arrives
    int64_t t = s.run();
    EXPECT_GT(t, 300);
    EXPECT_LE(t, 303);
  }
  {
    Simulation s;  // closed 10 s after loading: bye, no ping
    s.events = {{10, false}};
    int64_t t = s.run() - 10;
    EXPECT_GT(t, 20);
    EXPECT_LE(t, 24);
  }
  {
    Simulation s;  // pinged, then closed: the bye is ignored
    s.events = {{15, true}, {30, true}, {45, true}, {50, false}};
    int64_t t = s.run() - 45;
    EXPECT_GT(t, 90);
    EXPECT_LE(t, 94);
  }
}
