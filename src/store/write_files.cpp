// Writing one client's files as a unit: all of them, or none.
#include <sys/stat.h>

#include "clients/locate.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

constexpr const char* kRolledBack = "（已撤回本次已写入的文件）";

// A file this write has replaced, with the mode it had before (none when new).
struct replacedFile {
  std::string path;
  std::optional<mode_t> mode;
};

std::optional<mode_t> currentMode(const std::string& path) {
  struct stat st;
  if (::stat(finalTarget(path).c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

Result<bool> writeOne(const std::string& path, const std::string& content, const std::string& key) {
  if (auto st = writeDirFor(path); !st) return std::unexpected(st.error());
  Result<bool> tightened = false;
  if (!key.empty() && content.find(key) != std::string::npos) {
    tightened = writeSecretFile(path, content, kPrivateFileMode);
  } else if (auto st = writeClientFile(path, content); !st) {
    tightened = std::unexpected(st.error());
  }
  if (!tightened) return wrapError("写入 " + path + " 失败", tightened.error());
  if (baseName(path) == ".credentials.yaml") ::chmod(path.c_str(), 0600);
  return tightened;
}

// Puts the files written so far back from the backup, with their old modes.
Status rollBack(const std::string& clientID, const std::string& backupID, const std::vector<replacedFile>& done) {
  std::vector<std::string> paths;
  for (const auto& f : done) paths.push_back(f.path);
  if (auto st = putBackFiles(clientID, backupID, paths); !st) return st;
  for (const auto& f : done)
    if (f.mode) ::chmod(finalTarget(f.path).c_str(), *f.mode);
  return {};
}

}  // namespace

Result<std::vector<std::string>> writeFileMap(const std::string& clientID, const std::string& backupID,
                                              const FileMap& files, const std::string& key) {
  std::vector<replacedFile> done;
  std::vector<std::string> madePrivate;
  for (const auto& [path, content] : files) {
    replacedFile before{path, currentMode(path)};
    auto tightened = writeOne(path, content, key);
    if (!tightened) {
      if (done.empty()) return std::unexpected(tightened.error());
      if (auto st = rollBack(clientID, backupID, done); !st)
        return fail(tightened.error().message + "（撤回已写入的文件失败：" + st.error().message + "）");
      return fail(tightened.error().message + kRolledBack);
    }
    done.push_back(before);
    if (*tightened) madePrivate.push_back(path);
  }
  return madePrivate;
}

}  // namespace velto
