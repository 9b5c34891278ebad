#include "platform/path_search.hpp"

#include <sys/stat.h>

#include <optional>

#include "platform/env.hpp"
#include "platform/files.hpp"

namespace velto {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::vector<std::string> splitPath(const std::string& value) {
  std::vector<std::string> dirs;
  size_t start = 0;
  for (;;) {
    auto pos = value.find(':', start);
    dirs.push_back(value.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return dirs;
}

std::optional<std::string> findExecutable(const std::string& name, const std::vector<std::string>& dirs) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  for (const auto& dir : dirs) {
    const std::string entry = dir.empty() ? "." : dir;
    const std::string candidate = joinPath(entry, name);
    if (!isExecutableFile(candidate)) continue;
    // A match in a relative entry of the search path does not count.
    if (entry[0] != '/') return std::nullopt;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> searchPath(const std::vector<std::string>& names) {
  const auto dirs = splitPath(getEnv("PATH"));
  std::vector<std::string> found;
  for (const auto& name : names)
    if (auto path = findExecutable(name, dirs)) found.push_back(*path);
  return found;
}

}  // namespace velto
