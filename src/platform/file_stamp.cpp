#include "platform/file_stamp.hpp"

namespace velto {

bool unchangedSince(const FileStamp& then, const FileStamp& now) {
  if (then.err || now.err) return then.err == now.err;
  return then.dev == now.dev && then.ino == now.ino && then.size == now.size && then.mtimeNs == now.mtimeNs;
}

std::vector<FileStamp> stampsOf(const std::vector<std::string>& paths) {
  std::vector<FileStamp> stamps;
  stamps.reserve(paths.size());
  for (const auto& path : paths) stamps.push_back(stampOf(path));
  return stamps;
}

}  // namespace velto
