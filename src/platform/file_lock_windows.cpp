#include "platform/file_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/win32.hpp"

namespace velto {

namespace {

using Clock = std::chrono::steady_clock;

// LockFileEx waits without a time limit or not at all: the waiter tries again
// after a pause that grows to this, short enough that a freed lock is taken almost at once.
constexpr std::chrono::milliseconds kLongestPause{8};

// Waits for the lock on file until deadline; false when it is still held.
Result<bool> lockBefore(HANDLE file, Clock::time_point deadline, const std::string& path) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
      return true;
    const DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
      return fail("无法锁定 " + path + "：" + windowsReason(code, FileAction::Write));
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

// The holder's mark: its process id. Only whether the file is empty matters.
// The lock covers the bytes, so the mark is written through the holder's own handle.
void mark(HANDLE file) {
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) return;
  DWORD written = 0;
  ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
}

}  // namespace

Result<std::optional<FileLock>> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  OwnedHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return windowsFileFailure(FileAction::Write, path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(file.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return fileFailure(FileAction::Write, path, ELOOP);
  auto locked = lockBefore(file.get(), deadline, path);
  if (!locked) return std::unexpected(locked.error());
  if (!*locked) return std::nullopt;
  LARGE_INTEGER size{};
  const bool died = ::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0;
  mark(file.get());
  return FileLock(reinterpret_cast<intptr_t>(file.release()), died);
}

void FileLock::release() {
  if (handle_ == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(file);  // unmarked: let go in time
  ::CloseHandle(file);  // closing drops the lock
  handle_ = -1;
}

}  // namespace velto

