// Writing one client's files as a unit: all of them, or none.
#include "clients/locate.hpp"
#include "platform/file_stamp.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

constexpr const char* kRolledBack = "（已撤回本次已写入的文件）";

// A file as it was before this write: its mode (none when it did not exist)
// and its inode, which the rename of a write replaces.
struct replacedFile {
  std::string path;
  std::optional<mode_t> mode;
  uint64_t inode = 0;
};

replacedFile stateOf(const std::string& path) {
  const FileStamp st = stampOf(finalTarget(path));
  if (st.err) return {path, std::nullopt, 0};
  return {path, static_cast<mode_t>(st.mode & 07777), st.ino};
}

Result<bool> writeOne(const std::string& path, const std::string& content, const std::string& key,
                      DirSyncs& syncs, const BeforeRename& check) {
  if (auto st = writeDirFor(path); !st) return std::unexpected(st.error());
  Result<bool> tightened = false;
  if (!key.empty() && content.find(key) != std::string::npos) {
    tightened = writeSecretFile(path, content, kPrivateFileMode, &syncs, check);
  } else if (auto st = writeClientFile(path, content, &syncs, check); !st) {
    tightened = std::unexpected(st.error());
  }
  if (!tightened) return std::unexpected(tightened.error());  // it names the file already
  if (baseName(path) == ".credentials.yaml") (void)setFileMode(path, 0600);
  return tightened;
}

// Puts the files written so far back from the backup, with their old modes.
Status rollBack(const std::string& clientID, const std::string& backupID, const std::vector<replacedFile>& done) {
  std::vector<std::string> paths;
  for (const auto& f : done) paths.push_back(f.path);
  if (auto st = putBackFiles(clientID, backupID, paths); !st) return st;
  for (const auto& f : done)
    if (f.mode) (void)setFileMode(f.path, *f.mode);
  return {};
}

// The write failed with error after the files in done were replaced.
std::unexpected<Error> undoWrites(const std::string& clientID, const std::string& backupID,
                                  const std::vector<replacedFile>& done, const Error& error) {
  if (done.empty()) return std::unexpected(error);
  if (auto st = rollBack(clientID, backupID, done); !st)
    return fail(error.message + "（撤回已写入的文件失败：" + st.error().message + "）");
  return fail(error.message + kRolledBack);
}

// Refuses the rename over path (setting changed) once the file is no longer
// as seen; a path that Build was not shown is not checked.
BeforeRename unchangedCheck(const std::string& path, const FilesSeen& seen, bool& changed) {
  for (size_t i = 0; i < seen.paths.size(); ++i) {
    if (seen.paths[i] != path) continue;
    return [&changed, then = seen.stamps[i]](const std::string& target) -> Status {
      if (unchangedSince(then, stampOf(target))) return {};
      changed = true;
      return fail("changed");
    };
  }
  return {};
}

// Another program changed path: the files written so far go back.
Result<WrittenFiles> giveWay(const std::string& clientID, const std::string& backupID,
                             const std::vector<replacedFile>& done, const std::string& path) {
  if (!done.empty())
    if (auto st = rollBack(clientID, backupID, done); !st)
      return fail(changedDuringWrite(path).message + "（撤回已写入的文件失败：" + st.error().message + "）");
  return WrittenFiles{{}, path};
}

}  // namespace

Status refuseReadOnly(const std::string& path) {
  if (auto mode = fileModeOf(path); mode && (*mode & 0200) == 0)
    return fail(path + " 是只读文件，没有写入（取消只读后再试）");
  return {};
}

Status refuseReadOnly(const FileMap& files) {
  for (const auto& [path, content] : files)
    if (auto st = refuseReadOnly(path); !st) return st;
  return {};
}

Error changedDuringWrite(const std::string& path) { return {path + " 在写入期间被其他程序改动，这次没有写入"}; }

Result<WrittenFiles> writeFileMap(const std::string& clientID, const std::string& backupID, const FileMap& files,
                                  const std::string& key, const FilesSeen& seen) {
  std::vector<replacedFile> done;
  WrittenFiles written;
  // The directories are synced once each, after the last file: a client's
  // files often share one.
  DirSyncs syncs;
  for (const auto& [path, content] : files) {
    replacedFile before = stateOf(path);
    bool changed = false;
    auto tightened = writeOne(path, content, key, syncs, unchangedCheck(path, seen, changed));
    if (changed) return giveWay(clientID, backupID, done, path);
    if (!tightened) {
      // A failure after the rename leaves the new file in place.
      if (auto now = stateOf(path); now.mode && now.inode != before.inode) done.push_back(before);
      return undoWrites(clientID, backupID, done, tightened.error());
    }
    done.push_back(before);
    if (*tightened) written.madePrivate.push_back(path);
  }
  if (auto st = syncs.syncAll(); !st) return undoWrites(clientID, backupID, done, st.error());
  return written;
}

}  // namespace velto
