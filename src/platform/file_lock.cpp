#include "platform/file_lock.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/file_lock_shared.hpp"

namespace velto {

namespace {

// Neither system's lock waits with a time limit of its own: the waiter tries
// again after a pause that grows to this, short enough that a freed lock is
// taken almost at once.
constexpr std::chrono::milliseconds kLongestPause{8};

}  // namespace

Result<bool> lockBefore(intptr_t handle, std::chrono::steady_clock::time_point deadline, const std::string& path) {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds pause{1};
  for (;;) {
    auto taken = tryLock(handle, path);
    if (!taken || *taken) return taken;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), lastHolderDied_(other.lastHolderDied_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
    lastHolderDied_ = other.lastHolderDied_;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace velto
