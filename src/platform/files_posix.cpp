#include "platform/files.hpp"

#include "platform/files_shared.hpp"
#include "platform/reasons.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto {

const char* const kPathSeparators = "/";

namespace {

Status writeAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFailure(FileAction::Write, path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> readOpen(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return fileFailure(FileAction::Read, path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fileFailure(FileAction::Read, path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}


// Removes dir/name when it is a regular file of ours that no write holds: a
// write keeps its temporary file locked until the rename.
void removeIfLeftover(int dir, const char* name) {
  struct stat before, opened;
  if (::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
      before.st_uid != ::geteuid())
    return;
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ::unlinkat(dir, name, 0);
  ::close(fd);
}

// Takes ownership of fd, an open directory.
void sweepDir(int fd, int depth) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (isTempName(name)) {
      removeIfLeftover(::dirfd(d), e->d_name);
      continue;
    }
    struct stat st;
    if (depth <= 0 || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) sweepDir(sub, depth - 1);
  }
  ::closedir(d);
}

void sweep(const std::string& dir, int depth) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) sweepDir(fd, depth);
}

// A file system that cannot sync a directory does not fail the write; a
// directory we cannot open leaves nothing to sync either.
Status syncDir(const std::string& dir, const std::string& shown) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return fileFailure(FileAction::Sync, parentDir(shown), err);
  return {};
}

// Writes data to a new temporary file beside target (mode as given) and
// renames it over target. shown is the path named in errors.
Status replaceFile(const std::string& target, const std::string& shown, const std::string& data, mode_t mode,
                   DirSyncs* deferred, const BeforeRename& check = {}) {
  const std::string dir = parentDir(target);
  sweep(dir, 0);
  std::string tmp = target + std::string(kTempMark) + std::string(kTempSuffixLength, 'X');
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fileFailure(FileAction::Write, shown, errno);
  ::flock(fd, LOCK_EX);  // held until the rename: a concurrent cleanup leaves this file alone
  auto abandon = [&](Status st) {
    ::unlink(tmp.c_str());
    ::close(fd);
    return st;
  };
  if (::fchmod(fd, mode) != 0) return abandon(fileFailure(FileAction::Write, shown, errno));
  if (auto st = writeAll(fd, data, shown); !st) return abandon(st);
  if (::fsync(fd) != 0) return abandon(fileFailure(FileAction::Sync, shown, errno));
  if (check)
    if (auto st = check(target); !st) return abandon(st);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return abandon(fileFailure(FileAction::Write, shown, errno));
  ::close(fd);  // the data is synced already; closing cannot lose it
  if (deferred) {
    deferred->add(dir, shown);
    return {};
  }
  return syncDir(dir, shown);
}

// The mode a rewrite of target keeps, or newMode for a new file.
Result<mode_t> modeFor(const std::string& target, const std::string& shown, mode_t newMode) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return newMode;
  if (S_ISDIR(st.st_mode)) return fileFailure(FileAction::Write, shown, EISDIR);
  return st.st_mode & 07777;
}

Result<bool> writeThroughLinks(const std::string& path, const std::string& data, mode_t newMode, bool secret,
                               DirSyncs* deferred, const BeforeRename& check, bool forceMode = false) {
  if (auto st = refuseForeignLink(path); !st) return std::unexpected(st.error());
  const std::string target = finalTarget(path);
  auto mode = forceMode ? Result<mode_t>(newMode) : modeFor(target, path, newMode);
  if (!mode) return std::unexpected(mode.error());
  const bool tighten = secret && (*mode & 0066) != 0;
  if (auto st = replaceFile(target, path, data, tighten ? 0600 : *mode, deferred, check); !st)
    return std::unexpected(st.error());
  return tighten;
}


}  // namespace

Result<std::string> readFile(const std::string& path) { return readOpen(path, 0); }

Result<std::string> readFileNoFollow(const std::string& path) { return readOpen(path, O_NOFOLLOW); }

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool pathMissing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<bool> makeNewDir(const std::string& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) return true;
  if (errno == EEXIST) return false;
  return fileFailure(FileAction::MakeDir, dir, errno);
}

EntryKind entryKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other;
}

Status createDirIfMissing(const std::string& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fileFailure(FileAction::MakeDir, dir, errno);
  return {};
}

std::string finalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n < 0) return current;
    std::string target(buf, static_cast<size_t>(n));
    current = (!target.empty() && target[0] == '/') ? target : joinPath(parentDir(current), target);
  }
  return current;
}

Status refuseForeignLink(const std::string& path) {
  struct stat link, target;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
  const std::string end = finalTarget(path);
  if (::stat(end.c_str(), &target) != 0 && ::stat(parentDir(end).c_str(), &target) != 0) return {};
  if (target.st_uid == link.st_uid) return {};
  return fail(path + " 是符号链接，指向的 " + end + " 属于另一个用户，为安全起见不写入");
}


Status DirSyncs::syncAll() {
  Status first;
  for (const auto& [dir, shown] : dirs_)
    if (auto st = syncDir(dir, shown); !st && first) first = st;
  dirs_.clear();
  return first;
}

Status writeFileAtomic(const std::string& path, const std::string& data, mode_t newMode, DirSyncs* deferred,
                       const BeforeRename& check) {
  auto written = writeThroughLinks(path, data, newMode, false, deferred, check);
  if (!written) return std::unexpected(written.error());
  return {};
}

Status writeFileWithMode(const std::string& path, const std::string& data, mode_t mode, DirSyncs* deferred) {
  if (isDirectory(finalTarget(path))) return fileFailure(FileAction::Write, path, EISDIR);
  auto written = writeThroughLinks(path, data, mode, false, deferred, {}, true);
  if (!written) return std::unexpected(written.error());
  return {};
}

Status setFileMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return fileFailure(FileAction::Write, path, errno);
  return {};
}

std::optional<mode_t> fileModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 07777;
}

Result<bool> writeSecretFile(const std::string& path, const std::string& data, mode_t newMode,
                             DirSyncs* deferred, const BeforeRename& check) {
  return writeThroughLinks(path, data, newMode, true, deferred, check);
}

Status writeFileNoFollow(const std::string& path, const std::string& data, mode_t newMode, DirSyncs* deferred) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fileFailure(FileAction::Write, path, ELOOP);
  auto mode = modeFor(path, path, newMode);
  if (!mode) return std::unexpected(mode.error());
  return replaceFile(path, path, data, *mode, deferred);
}

void removeLeftoverTemps(const std::string& dir) { sweep(dir, kSweepDepth); }

bool isAbsolutePath(std::string_view path) { return path.starts_with('/'); }

std::string comparablePath(std::string_view path) { return std::string(path); }

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fileFailure(FileAction::Remove, path, errno);
  return {};
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace velto
