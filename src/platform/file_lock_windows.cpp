#include "platform/file_lock.hpp"

#include <cerrno>
#include <string>

#include "platform/file_lock_shared.hpp"
#include "platform/win32.hpp"

namespace velto {

Result<bool> tryLock(intptr_t handle, const std::string& path) {
  OVERLAPPED whole{};
  if (::LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
    return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
  return fail("无法锁定 " + path + "：" + windowsReason(code, FileAction::Write));
}

namespace {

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
  const auto deadline = std::chrono::steady_clock::now() + wait;
  OwnedHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return windowsFileFailure(FileAction::Write, path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(file.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return fileFailure(FileAction::Write, path, ELOOP);
  auto locked = lockBefore(reinterpret_cast<intptr_t>(file.get()), deadline, path);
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

