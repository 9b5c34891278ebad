#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file_lock_shared.hpp"
#include "platform/files.hpp"
#include "platform/reasons.hpp"

namespace velto {

Result<bool> tryLock(intptr_t handle, const std::string& path) {
  for (;;) {
    if (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return fail("无法锁定 " + path + "：" + systemReason(errno, FileAction::Write));
  }
}

namespace {

// The holder's mark: its process id. Only whether the file is empty matters.
void mark(int fd) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
}

}  // namespace

Result<std::optional<FileLock>> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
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
