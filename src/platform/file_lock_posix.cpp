#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "platform/files.hpp"
#include "platform/reasons.hpp"

namespace velto {

namespace {

using Clock = std::chrono::steady_clock;

// flock has no time limit of its own: the waiter tries again after a pause
// that grows to this, short enough that a freed lock is taken almost at once.
constexpr std::chrono::milliseconds kLongestPause{8};

// Waits for the lock on fd until deadline; false when it is still held.
Result<bool> lockBefore(int fd, Clock::time_point deadline, const std::string& path) {
  std::chrono::milliseconds pause{1};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail("无法锁定 " + path + "：" + systemReason(errno, FileAction::Write));
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
  return true;
}

// The holder's mark: its process id. Only whether the file is empty matters.
void mark(int fd) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
}

}  // namespace

Result<std::optional<FileLock>> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fileFailure(FileAction::Write, path, errno);
  auto locked = lockBefore(fd, deadline, path);
  if (!locked || !*locked) {
    ::close(fd);
    if (!locked) return std::unexpected(locked.error());
    return std::nullopt;
  }
  struct stat st;
  const bool died = ::fstat(fd, &st) == 0 && st.st_size > 0;
  mark(fd);
  return FileLock(fd, died);
}

void FileLock::release() {
  if (handle_ < 0) return;
  const int fd = static_cast<int>(handle_);
  (void)!::ftruncate(fd, 0);  // unmarked: this holder let go in time
  ::close(fd);                // closing drops the lock
  handle_ = -1;
}

}  // namespace velto
