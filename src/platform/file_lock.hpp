#pragma once
// A lock on a file, shared by every process that takes it. The system drops
// it when the holder's file is closed, so a killed holder never leaves it behind.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace velto {

class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock on path (created owner-only when missing; a symbolic link
  // there is refused), waiting up to wait while another holds it. Nothing
  // when it is still held after that; an error when the file cannot be opened.
  static Result<std::optional<FileLock>> acquire(const std::string& path, std::chrono::milliseconds wait);

  // The holder marks the file while it holds the lock and clears it when it
  // lets go: a marked file at acquire means the last holder died holding it.
  bool lastHolderDied() const { return lastHolderDied_; }

 private:
  FileLock(intptr_t handle, bool lastHolderDied) : handle_(handle), lastHolderDied_(lastHolderDied) {}
  void release();

  intptr_t handle_ = -1;  // the open file: a descriptor, or a Windows handle
  bool lastHolderDied_ = false;
};

}  // namespace velto
