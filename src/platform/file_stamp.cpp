#include "platform/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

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

bool unchangedSince(const FileStamp& then, const FileStamp& now) {
  if (then.err || now.err) return then.err == now.err;
  return then.dev == now.dev && then.ino == now.ino && then.size == now.size && then.mtimeNs == now.mtimeNs;
}

FileStamp stampOf(const std::string& path) {
  struct stat st;
  const int rc = ::stat(path.c_str(), &st);
  return stampFrom(rc, st);
}

FileStamp stampAt(int dir, const std::string& relative) {
  struct stat st;
  const int rc = ::fstatat(dir, relative.c_str(), &st, 0);
  return stampFrom(rc, st);
}

std::vector<FileStamp> stampsOf(const std::vector<std::string>& paths) {
  std::vector<FileStamp> stamps;
  stamps.reserve(paths.size());
  for (const auto& path : paths) stamps.push_back(stampOf(path));
  return stamps;
}

}  // namespace velto
