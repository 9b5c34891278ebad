// Taking the relay out of a client, backed up first and written as a unit.
#include "store/detach.hpp"

#include <algorithm>
#include <optional>

#include "platform/file_stamp.hpp"
#include "platform/files.hpp"
#include "store/backup_files.hpp"

namespace velto {

namespace {

// The files as the original backup holds them, with the modes they had.
struct OriginalFiles {
  FileMap files;
  std::map<std::string, unsigned> modes;
};

// Empty when there is no original backup: Detach then takes out only what
// is the tool's and gives nothing back. A copy that cannot be read stops the
// detach: without it the file would count as one the tool created.
Result<OriginalFiles> originalFiles(const std::string& clientID) {
  OriginalFiles out;
  const auto original = originalBackup(clientID);
  if (!original) return out;
  const std::string dir = backupDir(clientID, original->ID);
  for (const auto& f : original->Files) {
    if (!f.Existed) continue;
    auto text = entryContent(dir, f, false);
    if (!text) return fail("最初的备份 " + original->ID + " 里的 " + f.Name + " 读不出来，没有移除");
    out.files[f.Path] = std::move(*text);
    if (f.Mode) out.modes[f.Path] = *f.Mode;
  }
  return out;
}

Result<DetachPlan> detachWith(const Client& client, const std::string& home, const FileMap& original) {
  if (!client.Detach) return fail(client.Name + " 不支持移除中转站配置");
  return client.Detach(home, original);
}

// Every file the plan writes or removes.
std::vector<std::string> touchedBy(const DetachPlan& plan) {
  std::vector<std::string> paths;
  for (const auto& [path, text] : plan.files) paths.push_back(path);
  paths.insert(paths.end(), plan.removed.begin(), plan.removed.end());
  return paths;
}

// The client's paths, then any other file the plan touches: all are backed up.
std::vector<std::string> pathsToKeep(std::vector<std::string> paths, const DetachPlan& plan) {
  for (const auto& path : touchedBy(plan))
    if (std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
  return paths;
}

Status refuseUnsafe(const DetachPlan& plan) {
  const auto paths = touchedBy(plan);
  for (const auto& path : paths)
    if (auto st = refuseForeignLink(path); !st) return st;
  for (const auto& path : paths)
    if (auto st = refuseReadOnly(path); !st) return st;
  return {};
}

bool stillAsSeen(const FilesSeen& seen, const std::string& path) {
  auto it = std::ranges::find(seen.paths, path);
  if (it == seen.paths.end()) return true;
  return unchangedSince(seen.stamps[static_cast<size_t>(it - seen.paths.begin())], stampOf(path));
}

struct Attempt {
  std::string backupID;
  std::optional<std::string> changedMeanwhile;
};

// Removes the plan's files once its new ones are written; on a failure, or
// when another program changed one of them, every file touched so far is
// put back from the backup.
Result<Attempt> removeFiles(const std::string& clientID, const std::string& backupID, const FilesSeen& seen,
                            const DetachPlan& plan) {
  std::vector<std::string> done;
  for (const auto& [path, text] : plan.files) done.push_back(path);
  for (const auto& path : plan.removed) {
    const bool changed = !stillAsSeen(seen, path);
    Status st = changed ? Status{} : removeFile(finalTarget(path));
    if (!changed && st) {
      done.push_back(path);
      continue;
    }
    Status back = putBackFiles(clientID, backupID, done);
    if (!back) return fail((changed ? changedDuringWrite(path).message : st.error().message) +
                           "（撤回已改动的文件失败：" + back.error().message + "）");
    if (changed) return Attempt{backupID, path};
    return fail("删除 " + path + " 失败：" + st.error().message + "（已撤回本次已改动的文件）");
  }
  return Attempt{backupID, std::nullopt};
}

Result<Attempt> carryOut(const Client& client, const FilesSeen& seen, const DetachPlan& plan) {
  if (auto st = refuseUnsafe(plan); !st) return std::unexpected(st.error());
  auto backupID = createBackup(client.ID, pathsToKeep(seen.paths, plan), "", "", true);
  if (!backupID) return std::unexpected(backupID.error());
  auto written = writeFileMap(client.ID, *backupID, plan.files, "", seen);
  if (!written) return std::unexpected(written.error());
  if (written->changedMeanwhile) return Attempt{*backupID, written->changedMeanwhile};
  auto removed = removeFiles(client.ID, *backupID, seen, plan);
  if (removed && !removed->changedMeanwhile) (void)saveAfterSnapshot(client.ID, *backupID, plan.files, plan.removed);
  return removed;
}

// A file given back byte for byte gets back the mode it had then, too (the
// write made it owner-only for the key it no longer holds).
void giveBackModes(const DetachPlan& plan, const OriginalFiles& original) {
  for (const auto& [path, text] : plan.files) {
    auto mode = original.modes.find(path);
    auto before = original.files.find(path);
    if (mode != original.modes.end() && before != original.files.end() && before->second == text)
      (void)setFileMode(path, mode->second);
  }
}

void dropRecord(const std::string& clientID, Detached& detached) {
  auto states = loadState();
  if (!states.erase(clientID)) return;
  if (auto st = saveState(states); !st) {
    detached.warning = "文件已改好，但写入记录没能保存：" + st.error().message;
    return;
  }
  detached.recordDropped = true;
}

FilesSeen filesNow(const Client& client, const std::string& home) {
  FilesSeen seen{client.Paths(home), {}};
  seen.stamps = stampsOf(seen.paths);
  return seen;
}

}  // namespace

bool changesNothing(const DetachPlan& plan) { return plan.files.empty() && plan.removed.empty(); }

Result<DetachPlan> planDetach(const Client& client, const std::string& home) {
  auto original = originalFiles(client.ID);
  if (!original) return std::unexpected(original.error());
  return detachWith(client, home, original->files);
}

Result<Detached> commitDetach(const Client& client, const std::string& home, const WriteLock& lock) {
  auto original = originalFiles(client.ID);
  if (!original) return std::unexpected(original.error());
  // The client itself may rewrite its files at any time: a file changed after
  // Detach read it gets one more Detach.
  for (int attempt = 0;; ++attempt) {
    const FilesSeen seen = filesNow(client, home);
    auto plan = detachWith(client, home, original->files);
    if (!plan) return std::unexpected(plan.error());
    Detached detached;
    if (!changesNothing(*plan)) {
      auto done = carryOut(client, seen, *plan);
      if (!done) return std::unexpected(done.error());
      if (done->changedMeanwhile) {
        if (attempt == 1) return std::unexpected(changedDuringWrite(*done->changedMeanwhile));
        continue;
      }
      detached.backupID = done->backupID;
      giveBackModes(*plan, *original);
    }
    dropRecord(client.ID, detached);
    if (!detached.backupID.empty()) pruneBackups(client.ID, lock);
    return detached;
  }
}

}  // namespace velto
