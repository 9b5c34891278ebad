#pragma once
// The page reports that it is alive (ping) or leaving (bye); in window mode the
// process ends once the page has gone quiet.
#include "service/http_records.hpp"

#include <atomic>
#include <cstdint>
#include <functional>

namespace velto {

struct PageStamps {
  std::atomic<int64_t> lastPing{0};
  std::atomic<int64_t> lastBye{0};
};

PageStamps& pageStamps();

void handlePing(const HttpRequest& req, HttpResponse& res);
void handleBye(const HttpRequest& req, HttpResponse& res);

// What the watcher needs from the outside world, so tests can drive it.
struct WatchClock {
  std::function<int64_t()> unixNow;         // wall clock, whole seconds
  std::function<double()> monotonicSeconds; // since an arbitrary start
  std::function<void()> sleepInterval;      // one check interval (3 s in the program)
};

WatchClock systemWatchClock();

// Returns when the page is gone: 90 s after the last ping once any ping came;
// before the first ping, 20 s after a bye, or 300 s after the start.
void waitForPageGone(const PageStamps& stamps, const WatchClock& clock);

}  // namespace velto
