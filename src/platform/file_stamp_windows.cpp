#include "platform/file_stamp.hpp"

#include <cerrno>

#include "platform/win32.hpp"

namespace velto {
namespace {

// FILETIME counts 100 ns steps.
int64_t nanos(const LARGE_INTEGER& t) { return static_cast<int64_t>(t.QuadPart) * 100; }

FileStamp missing(DWORD code) {
  FileStamp stamp;
  stamp.err = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? ENOENT : EACCES;
  return stamp;
}

}  // namespace

FileStamp stampOf(const std::string& path) {
  OwnedHandle file(::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return missing(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof times))
    return missing(::GetLastError());
  const bool directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const bool readOnly = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  return FileStamp{0,
                   info.dwVolumeSerialNumber,
                   (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                   static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
                   nanos(times.LastWriteTime),
                   nanos(times.ChangeTime),
                   static_cast<uint32_t>((directory ? 0040000 : 0100000) | (readOnly ? 0444 : 0666))};
}

// Windows has no look-up relative to an open directory: the directory's path
// is kept instead.
std::optional<OpenDir> OpenDir::open(const std::string& dir) {
  const DWORD a = ::GetFileAttributesW(widen(dir).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::nullopt;
  return OpenDir(-1, dir);
}

OpenDir::OpenDir(OpenDir&& other) noexcept : fd_(-1), path_(std::move(other.path_)) {}

OpenDir::~OpenDir() = default;

FileStamp OpenDir::stamp(const std::string& relative) const {
  return stampOf(relative == "." ? path_ : path_ + "/" + relative);
}

}  // namespace velto
