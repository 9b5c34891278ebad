#include "platform/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto {
namespace {

int64_t nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp stampFrom(int rc, const struct stat& st) {
  if (rc != 0) {
    FileStamp missing;
    missing.err = errno;
    return missing;
  }
#ifdef __APPLE__
  const timespec& mtime = st.st_mtimespec;
  const timespec& ctime = st.st_ctimespec;
#else
  const timespec& mtime = st.st_mtim;
  const timespec& ctime = st.st_ctim;
#endif
  return FileStamp{0,
                   static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   nanos(mtime),
                   nanos(ctime),
                   static_cast<uint32_t>(st.st_mode)};
}

}  // namespace

FileStamp stampOf(const std::string& path) {
  struct stat st;
  const int rc = ::stat(path.c_str(), &st);
  return stampFrom(rc, st);
}

std::optional<OpenDir> OpenDir::open(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return OpenDir(fd, dir);
}

OpenDir::OpenDir(OpenDir&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenDir::~OpenDir() {
  if (fd_ >= 0) ::close(fd_);
}

FileStamp OpenDir::stamp(const std::string& relative) const {
  struct stat st;
  const int rc = ::fstatat(fd_, relative.c_str(), &st, 0);
  return stampFrom(rc, st);
}

}  // namespace velto
