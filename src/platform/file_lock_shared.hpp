#pragma once
// What file_lock.cpp and each system's file_lock_*.cpp share.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace velto {

// One attempt at the lock on the open file: false while another holds it.
Result<bool> tryLock(intptr_t handle, const std::string& path);

// Tries until deadline; false when the lock is still held then.
Result<bool> lockBefore(intptr_t handle, std::chrono::steady_clock::time_point deadline, const std::string& path);

}  // namespace velto
