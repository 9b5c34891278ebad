#pragma once
// What stat says of a file, enough to tell that it has changed since: a rewrite
// changes the modification and change times (to the nanosecond) or the size,
// and an atomic replace (rename over it) also the inode, even within one second.
#include <cstdint>
#include <string>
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
// The stamp of relative below the open directory dir (links followed): a short
// look-up where many files of one directory are stamped.
FileStamp stampAt(int dir, const std::string& relative);

// One stamp per path, in order.
std::vector<FileStamp> stampsOf(const std::vector<std::string>& paths);

}  // namespace velto
