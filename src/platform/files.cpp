#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto {

std::string errnoText(int err) { return std::strerror(err); }

namespace {

std::unexpected<Error> sysFail(const char* op, const std::string& path, int err) {
  return fail(std::string(op) + " " + path + ": " + errnoText(err));
}

Status writeAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysFail("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// Follows symbolic links so that the rename replaces the link's final target.
std::string resolveLinks(const std::string& path) {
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

}  // namespace

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysFail("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return sysFail("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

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

Status makeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty() || isDirectory(dir)) return {};
  std::string parent = parentDir(dir);
  if (parent != dir) {
    if (auto st = makeDirs(parent, mode); !st) return st;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return sysFail("mkdir", dir, errno);
  if (!isDirectory(dir)) return sysFail("mkdir", dir, ENOTDIR);
  return {};
}

Status writeFileAtomic(const std::string& path, const std::string& data, mode_t newMode) {
  const std::string target = resolveLinks(path);
  mode_t mode = newMode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return sysFail("open", path, EISDIR);
    mode = st.st_mode & 07777;
  }
  std::string tmp = target + ".velto-tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return sysFail("open", path, errno);
  auto cleanup = [&](Status st) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return st;
  };
  if (::fchmod(fd, mode) != 0) return cleanup(sysFail("chmod", path, errno));
  if (auto st2 = writeAll(fd, data, path); !st2) return cleanup(st2);
  if (::fsync(fd) != 0) return cleanup(sysFail("sync", path, errno));
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return sysFail("close", path, errno);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return sysFail("rename", path, err);
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return sysFail("remove", path, errno);
  return {};
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string parentDir(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string baseName(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace velto
