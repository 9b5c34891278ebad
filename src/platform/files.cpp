#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/files_shared.hpp"
#include "platform/reasons.hpp"

namespace velto {

bool isTempName(std::string_view name) {
  auto mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  auto suffix = name.substr(mark + kTempMark.size());
  return suffix.size() == kTempSuffixLength && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::vector<std::string>> componentsBelow(const std::string& root, const std::string& path) {
  const std::string base = withoutTrailingSlash(root);
  const std::string full = withoutTrailingSlash(path);
  if (full == base) return std::vector<std::string>{};
  const std::string prefix = base == "/" ? base : base + "/";
  if (!full.starts_with(prefix)) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = prefix.size();
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    if (end > start) parts.push_back(full.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Status makeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty() || isDirectory(dir)) return {};
  const std::string parent = parentDir(dir);
  if (parent != dir && parent != ".")
    if (auto st = makeDirs(parent, mode); !st) return st;
  if (auto st = createDirIfMissing(dir, mode); !st) return st;
  if (!isDirectory(dir)) return fileFailure(FileAction::MakeDir, dir, EEXIST);  // a file of that name
  return {};
}

Status makeDirsBelow(const std::string& root, const std::string& dir, mode_t mode) {
  if (auto st = makeDirs(root, mode); !st) return st;
  auto parts = componentsBelow(root, dir);
  if (!parts) return fileFailure(FileAction::MakeDir, dir, EINVAL);
  std::string current = withoutTrailingSlash(root);
  for (const auto& part : *parts) {
    current = joinPath(current, part);
    if (auto st = createDirIfMissing(current, mode); !st) return st;
    switch (entryKind(current)) {
      case EntryKind::Directory: break;
      case EntryKind::Missing: return fileFailure(FileAction::MakeDir, current, ENOENT);  // removed meanwhile
      case EntryKind::Link: return fileFailure(FileAction::MakeDir, current, ELOOP);
      case EntryKind::Other: return fileFailure(FileAction::MakeDir, current, EEXIST);  // a file of that name
    }
  }
  return {};
}

std::optional<std::string> linkBelow(const std::string& root, const std::string& path) {
  auto parts = componentsBelow(root, path);
  if (!parts) return std::nullopt;
  std::string current = withoutTrailingSlash(root);
  for (const auto& part : *parts) {
    current = joinPath(current, part);
    const EntryKind kind = entryKind(current);
    if (kind == EntryKind::Missing) return std::nullopt;  // missing from here down
    if (kind == EntryKind::Link) return current;
  }
  return std::nullopt;
}

void DirSyncs::add(const std::string& dir, const std::string& shown) {
  for (const auto& [pending, _] : dirs_)
    if (pending == dir) return;
  dirs_.emplace_back(dir, shown);
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string parentDir(const std::string& path) {
  auto pos = path.find_last_of(kPathSeparators);
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string baseName(const std::string& path) {
  auto pos = path.find_last_of(kPathSeparators);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace velto
