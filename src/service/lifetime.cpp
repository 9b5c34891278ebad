#include "service/lifetime.hpp"

#include <chrono>
#include <thread>

#include "platform/clock.hpp"

namespace velto {

PageStamps& pageStamps() {
  static PageStamps stamps;
  return stamps;
}

void handlePing(const HttpRequest&, HttpResponse& res) {
  pageStamps().lastPing.exchange(nowSeconds());
  res.status = 204;
}

void handleBye(const HttpRequest&, HttpResponse& res) {
  pageStamps().lastBye.exchange(nowSeconds());
  res.status = 204;
}

WatchClock systemWatchClock() {
  return {
      [] { return static_cast<int64_t>(nowSeconds()); },
      [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
      },
      [] { std::this_thread::sleep_for(std::chrono::seconds(3)); },
  };
}

void waitForPageGone(const PageStamps& stamps, const WatchClock& clock) {
  const double start = clock.monotonicSeconds();
  for (;;) {
    clock.sleepInterval();
    const int64_t now = clock.unixNow();
    const int64_t ping = stamps.lastPing.load();
    if (ping != 0) {
      if (now - ping > 90) return;
      continue;
    }
    const int64_t bye = stamps.lastBye.load();
    if (bye != 0 && now - bye > 20) return;
    if (clock.monotonicSeconds() - start > 300) return;
  }
}

}  // namespace velto
