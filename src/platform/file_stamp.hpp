#pragma once
// What stat says of a file, enough to tell that it has changed since: a rewrite
// changes the modification and change times (to the nanosecond) or the size,
// and an atomic replace (rename over it) also the inode, even within one second.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto {

struct FileStamp {
  int err = 0;  // the stat error (ENOENT for a missing file); the fields below are zero then
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint32_t mode = 0;

  bool operator==(const FileStamp&) const = default;
};

// Whether now shows the file stamped as then, not rewritten or replaced since:
// the same inode, size and modification time, or missing both times.
bool unchangedSince(const FileStamp& then, const FileStamp& now);

FileStamp stampOf(const std::string& path);  // links followed
// A directory held open, so that many of its files are stamped with short
// look-ups instead of each walking the whole path.
class OpenDir {
 public:
  // Nothing when dir cannot be opened or is a symbolic link.
  static std::optional<OpenDir> open(const std::string& dir);
  OpenDir(OpenDir&& other) noexcept;
  OpenDir& operator=(OpenDir&&) = delete;
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  ~OpenDir();

  // The stamp of relative below the directory (links followed).
  FileStamp stamp(const std::string& relative) const;

 private:
  explicit OpenDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

inline FileStamp stampAt(const OpenDir& dir, const std::string& relative) { return dir.stamp(relative); }

// One stamp per path, in order.
std::vector<FileStamp> stampsOf(const std::vector<std::string>& paths);

}  // namespace velto
