#include "platform/file_lock.hpp"

#include <utility>

namespace velto {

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
