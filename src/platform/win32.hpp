#pragma once
// What the Windows files of this layer share: text crosses to the system as
// UTF-16 and comes back as UTF-8, and the system's error codes become the same
// Chinese reasons as errno does elsewhere. Included by *_windows.cpp only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/reasons.hpp"

namespace velto {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// "C:\Users\张三" -> "C:/Users/张三": paths travel with forward slashes inside.
std::string forwardSlashes(std::string path);

// The Chinese reason for a GetLastError() code.
std::string windowsReason(DWORD code, FileAction action = FileAction::Read);
std::unexpected<Error> windowsFileFailure(FileAction action, const std::string& path, DWORD code);

// Closes the handle when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(OwnedHandle&& other) noexcept : h_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace velto
