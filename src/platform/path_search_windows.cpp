#include "platform/path_search.hpp"

#include <optional>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/win32.hpp"

namespace velto {

namespace {

std::vector<std::string> split(const std::string& value, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    auto pos = value.find(separator, start);
    std::string part = value.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    if (!part.empty()) parts.push_back(part);
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

// The file at path with its name as the folder spells it (PATHEXT is in
// capitals, the files mostly not); nothing when there is no such file.
std::optional<std::string> existingFile(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) return std::nullopt;  // wildcards to FindFirstFile
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(widen(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return joinPath(parentDir(path), narrow(found.cFileName));
}

// The name as given when it has an extension, else with each of PATHEXT's.
std::vector<std::string> candidateNames(const std::string& name) {
  if (baseName(name).find('.') != std::string::npos) return {name};
  std::string extensions = getEnv("PATHEXT");
  if (extensions.empty()) extensions = ".COM;.EXE;.BAT;.CMD";
  std::vector<std::string> names;
  for (const auto& ext : split(extensions, ';')) names.push_back(name + ext);
  return names;
}

std::optional<std::string> findExecutable(const std::string& name, const std::vector<std::string>& dirs) {
  const auto names = candidateNames(name);
  if (name.find_first_of("/\\") != std::string::npos) {
    for (const auto& candidate : names)
      if (auto file = existingFile(candidate)) return file;
    return std::nullopt;
  }
  for (const auto& dir : dirs) {
    if (!isAbsolutePath(dir)) continue;  // a relative entry of the search path does not count
    for (const auto& candidate : names)
      if (auto file = existingFile(joinPath(forwardSlashes(dir), candidate))) return file;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> searchPath(const std::vector<std::string>& names) {
  const auto dirs = split(getEnv("PATH"), ';');
  std::vector<std::string> found;
  for (const auto& name : names)
    if (auto path = findExecutable(name, dirs)) found.push_back(*path);
  return found;
}

}  // namespace velto
