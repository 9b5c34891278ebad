#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "formats/record.hpp"
#include "platform/clock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/files.hpp"
#include "store/backup_files.hpp"
#include "store/store.hpp"

namespace velto {

bool backupMeta::HasAfter() const {
  return std::any_of(Files.begin(), Files.end(), [](const backupFile& f) { return !f.After.empty() || f.Removed; });
}

OrderedJson toJson(const backupMeta& m) {
  OrderedJson j = OrderedJson::object();
  j["id"] = m.ID;
  j["client"] = m.Client;
  j["createdAt"] = m.CreatedAt;
  j["base"] = m.Base;
  j["model"] = m.Model;
  OrderedJson files = OrderedJson::array();
  for (const auto& f : m.Files) {
    OrderedJson e = OrderedJson::object();
    e["path"] = f.Path;
    e["existed"] = f.Existed;
    e["name"] = f.Name;
    if (!f.After.empty()) e["after"] = f.After;
    if (f.Mode) e["mode"] = *f.Mode;
    if (f.AfterMode) e["afterMode"] = *f.AfterMode;
    if (f.Removed) e["removed"] = true;
    files.push_back(e);
  }
  j["files"] = m.Files.empty() ? OrderedJson() : files;
  if (m.Detach) j["detach"] = true;
  return j;
}

namespace {

// A permission-bits member: a whole number from 0 to 07777; false for any
// other value.
bool readMode(const Json& object, std::string_view name, std::optional<unsigned>& out) {
  const Json* v = memberCI(object, name);
  if (!v || v->is_null()) return true;
  if (!v->is_number_unsigned() || v->get<uint64_t>() > 07777) return false;
  out = v->get<unsigned>();
  return true;
}

// "settings.json" -> ".json"; "config" -> ""; ".credentials.yaml" -> ".yaml".
std::string extensionOf(const std::string& path) {
  const std::string name = baseName(path);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string copyName(size_t i, const std::string& path) {
  return "file" + std::to_string(i) + extensionOf(path);
}

std::string afterName(size_t i, const std::string& path) {
  return "file" + std::to_string(i) + ".after" + extensionOf(path);
}

}  // namespace

std::string backupDir(const std::string& clientID, const std::string& backupID) {
  return joinPath(backupsRoot(clientID), backupID);
}

namespace {

Result<backupMeta> decodeMeta(const std::string& text) {
  Json j;
  try {
    j = Json::parse(sanitizeUTF8(text));
  } catch (const Json::exception& e) {
    return fail("meta.json 不是合法 JSON：" + jsonSyntaxReason(e));
  }
  backupMeta m;
  if (j.is_null()) return m;
  const char* wrongType = "meta.json 字段类型不对";
  if (!j.is_object()) return fail(wrongType);
  if (!readString(j, "id", m.ID) || !readString(j, "client", m.Client) ||
      !readString(j, "createdAt", m.CreatedAt) || !readString(j, "base", m.Base) ||
      !readString(j, "model", m.Model) || !readBool(j, "detach", m.Detach))
    return fail(wrongType);
  const Json* files = memberCI(j, "files");
  if (files && !files->is_null()) {
    if (!files->is_array()) return fail(wrongType);
    for (const auto& f : *files) {
      backupFile bf;
      if (f.is_null()) { m.Files.push_back(bf); continue; }
      if (!f.is_object() || !readString(f, "path", bf.Path) || !readBool(f, "existed", bf.Existed) ||
          !readString(f, "name", bf.Name) || !readString(f, "after", bf.After) || !readMode(f, "mode", bf.Mode) ||
          !readMode(f, "afterMode", bf.AfterMode) || !readBool(f, "removed", bf.Removed))
        return fail(wrongType);
      m.Files.push_back(bf);
    }
  }
  return m;
}

std::atomic<uint64_t>& metaWrites() {
  static std::atomic<uint64_t> count{0};
  return count;
}

Status writeMeta(const std::string& dir, const backupMeta& m, DirSyncs* deferred) {
  // Counted before and after: a listing taken meanwhile is checked again.
  ++metaWrites();
  Status st = writeDataFile(joinPath(dir, "meta.json"), encodeStoreJSON(toJson(m)), deferred);
  ++metaWrites();
  return st;
}

}  // namespace

void noteBackupRemoved() { ++metaWrites(); }

Result<backupMeta> readMeta(const std::string& dir) {
  auto text = readDataFile(joinPath(dir, "meta.json"));
  if (!text) return std::unexpected(text.error());
  return decodeMeta(*text);
}

Result<backupMeta> readBackupMeta(const std::string& clientID, const std::string& backupID) {
  const std::string dir = backupDir(clientID, backupID);
  if (auto st = checkDataPath(dir); !st) return std::unexpected(st.error());
  auto text = readDataFile(joinPath(dir, "meta.json"));
  if (!text) return wrapError("找不到备份 " + backupID, text.error());
  return decodeMeta(*text);
}

std::optional<std::string> entryContent(const std::string& dir, const backupFile& f, bool after) {
  if (after && f.Removed) return std::nullopt;
  if (after && f.After.empty()) return entryContent(dir, f, false);
  if (!after && !f.Existed) return std::nullopt;
  auto bytes = readDataFile(joinPath(dir, after ? f.After : f.Name));
  if (!bytes) return std::nullopt;
  return *bytes;
}

// Puts one file back: in before mode the copy (or, for a file that did not
// exist, its removal), in after mode the after-snapshot when there is one;
// with the mode it had then, when the backup knows it (an existing file
// keeps its own otherwise).
Status restoreEntry(const std::string& dir, const backupFile& f, bool after) {
  if ((!after && !f.Existed) || (after && f.Removed)) {
    if (refuseForeignLink(f.Path)) (void)removeFile(finalTarget(f.Path));
    return {};
  }
  const std::string source = after ? f.After : f.Name;
  if (source.empty()) return {};
  auto bytes = readDataFile(joinPath(dir, source));
  if (!bytes) return wrapError("备份文件缺失 " + source, bytes.error());
  if (auto st = makeDirs(parentDir(f.Path), 0755); !st) return st;
  if (auto mode = after ? f.AfterMode : f.Mode) return writeFileWithMode(f.Path, *bytes, *mode);
  return writeClientFile(f.Path, *bytes);
}

namespace {

// Backup ids are the local time to the second. The backup's folder is claimed
// by creating it, which fails when it exists: two writers, in this process or
// in another, never share one. A second already taken gives way to the next
// free one at once; the backup's time is that of its id, so the newest backup
// is still the one made last.
Result<std::time_t> claimBackupFolder(const std::string& clientID) {
  const std::string root = backupsRoot(clientID);
  if (auto st = checkDataPath(root); !st) return std::unexpected(st.error());
  if (auto st = makeDirsBelow(dataDir(), root, kPrivateDirMode); !st) return std::unexpected(st.error());
  // Never before the newest folder there: once older backups are removed,
  // their seconds are free again but must not be taken by a newer backup.
  std::string newest;
  for (const auto& name : listDir(root))
    if (parseBackupStamp(name) && name > newest) newest = name;
  std::time_t start = nowSeconds();
  if (auto last = parseBackupStamp(newest)) start = std::max(start, *last);
  for (std::time_t t = start;; ++t) {
    if (backupStamp(t) <= newest) continue;
    const std::string dir = backupDir(clientID, backupStamp(t));
    if (auto st = checkDataPath(dir); !st) return std::unexpected(st.error());
    auto made = makeNewDir(dir, kPrivateDirMode);
    if (!made) return std::unexpected(made.error());
    if (*made) return t;
  }
}

}  // namespace

Result<std::string> createBackup(const std::string& clientID, const std::vector<std::string>& paths,
                                 const std::string& base, const std::string& model, bool detach) {
  auto claimed = claimBackupFolder(clientID);
  if (!claimed) return std::unexpected(claimed.error());
  const std::string id = backupStamp(*claimed);
  backupMeta m{id, clientID, rfc3339Local(*claimed), base, model, {}, detach};
  const std::string dir = backupDir(clientID, id);
  // Each file is synced as it is written, its directory once at the end (and
  // the client's backups directory, which gained the new backup): all before
  // any file of the client is replaced.
  DirSyncs syncs;
  for (size_t i = 0; i < paths.size(); ++i) {
    backupFile f{paths[i], false, copyName(i, paths[i]), {}, {}, {}};
    auto bytes = readFile(paths[i]);
    if (bytes) {
      f.Mode = fileModeOf(paths[i]);
      if (auto st = writeDataFile(joinPath(dir, f.Name), *bytes, &syncs); !st) return std::unexpected(st.error());
      f.Existed = true;
    } else if (!pathMissing(paths[i])) {
      return std::unexpected(bytes.error());
    }
    m.Files.push_back(f);
  }
  if (auto st = writeMeta(dir, m, &syncs); !st) return std::unexpected(st.error());
  syncs.add(parentDir(dir), dir);
  if (auto st = syncs.syncAll(); !st) return std::unexpected(st.error());
  return id;
}

namespace {

// A client's backups as listed: the entries of its backups directory, the
// stamp of each entry's meta.json, and the backups, newest first; with the
// stamp of the directory itself, when it was listed, and how many backups
// this process had written by then.
struct Listing {
  FileStamp root;
  int64_t listedAtNs = 0;
  uint64_t writesSeen = 0;
  std::vector<std::string> names;
  std::vector<FileStamp> stamps;
  std::vector<backupMeta> newestFirst;
};

std::mutex listingMutex;

// Every scan asks for every client's latest and latest written backup, and
// backups are never pruned: each meta.json is read and decoded once, and
// remembered by its stamp.
std::optional<backupMeta> listedMeta(const std::string& path, const FileStamp& stamp) {
  struct Seen {
    FileStamp stamp;
    std::optional<backupMeta> meta;
  };
  static std::unordered_map<std::string, Seen> seen;
  if (auto it = seen.find(path); it != seen.end() && it->second.stamp == stamp) return it->second.meta;
  std::optional<backupMeta> meta;
  if (auto text = readDataFile(path))
    if (auto decoded = decodeMeta(*text)) meta = std::move(*decoded);
  seen[path] = Seen{stamp, meta};
  return meta;
}

int64_t wallClockNs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

// File times tick coarsely: a directory changed again within the tick of its
// last change keeps its stamp. Its stamp is trusted only once it had settled
// this long before it was listed.
constexpr int64_t kSettledNs = 2'000'000'000;
// A backup's meta.json is rewritten once, by the write that made it, when its
// after-snapshot is kept: that far apart at most.
constexpr int64_t kOpenNs = 600'000'000'000;

// Whether the listing still holds, without looking at every backup: the
// directory (whose stamp changes when a backup comes or goes) is as it was and
// had settled, this process wrote no backup since, and the backups young
// enough to get their after-snapshot yet (from another process) are unchanged.
bool stillHolds(const Listing& known, const OpenDir& dir, const FileStamp& root, uint64_t writes, int64_t nowNs) {
  if (known.writesSeen != writes || known.root != root || known.listedAtNs - root.mtimeNs < kSettledNs)
    return false;
  for (size_t i = 0; i < known.names.size(); ++i) {
    const FileStamp& s = known.stamps[i];
    if ((s.err || nowNs - s.mtimeNs < kOpenNs) && stampAt(dir, known.names[i] + "/meta.json") != s)
      return false;
  }
  return true;
}

// The client's listing, sorted again only when an entry came or went or a
// meta.json changed since the last one. Stamped before anything is read: a
// change meanwhile gives other stamps next time.
std::shared_ptr<const Listing> listingOf(const std::string& clientID) {
  static std::unordered_map<std::string, std::shared_ptr<const Listing>> byRoot;
  const std::string root = backupsRoot(clientID);
  if (!checkDataPath(root)) return std::make_shared<const Listing>();
  auto now = std::make_shared<Listing>();
  const auto dir = OpenDir::open(root);
  if (!dir) return now;
  now->writesSeen = metaWrites().load();
  now->listedAtNs = wallClockNs();
  now->root = stampAt(*dir, ".");
  std::unique_lock lock(listingMutex);
  auto& known = byRoot[root];
  if (known && stillHolds(*known, *dir, now->root, now->writesSeen, now->listedAtNs)) {
    return known;
  }
  lock.unlock();
  now->names = listDir(root);
  std::sort(now->names.begin(), now->names.end());
  // Stamped below the open directory: one short look-up per backup.
  for (const auto& name : now->names) now->stamps.push_back(stampAt(*dir, name + "/meta.json"));

  lock.lock();
  if (known && known->names == now->names && known->stamps == now->stamps) {
    now->newestFirst = known->newestFirst;
  } else {
    for (size_t i = 0; i < now->names.size(); ++i) {
      if (now->stamps[i].err) continue;  // no meta.json, or the entry is no directory
      if (auto meta = listedMeta(joinPath(joinPath(root, now->names[i]), "meta.json"), now->stamps[i]))
        now->newestFirst.push_back(std::move(*meta));
    }
    std::stable_sort(now->newestFirst.begin(), now->newestFirst.end(),
                     [](const backupMeta& a, const backupMeta& b) { return a.CreatedAt > b.CreatedAt; });
  }
  known = now;
  return known;
}

}  // namespace

std::vector<backupMeta> listBackups(const std::string& clientID) { return listingOf(clientID)->newestFirst; }

LatestBackups latestBackups(const std::string& clientID) {
  const auto listing = listingOf(clientID);
  LatestBackups latest;
  if (listing->newestFirst.empty()) return latest;
  latest.any = listing->newestFirst.front();
  for (const auto& m : listing->newestFirst)
    if (m.HasAfter() && !m.Detach) {
      latest.written = m;
      break;
    }
  return latest;
}

std::optional<backupMeta> latestBackup(const std::string& clientID) { return latestBackups(clientID).any; }

std::optional<backupMeta> latestWrittenBackup(const std::string& clientID) { return latestBackups(clientID).written; }

Status saveAfterSnapshot(const std::string& clientID, const std::string& backupID, const FileMap& files,
                         const std::vector<std::string>& removed) {
  const std::string dir = backupDir(clientID, backupID);
  auto meta = readMeta(dir);
  if (!meta) return std::unexpected(meta.error());
  DirSyncs syncs;
  for (size_t i = 0; i < meta->Files.size(); ++i) {
    auto& f = meta->Files[i];
    f.Removed = std::ranges::find(removed, f.Path) != removed.end();
    auto it = files.find(f.Path);
    if (it == files.end()) continue;
    const std::string name = afterName(i, f.Path);
    if (auto st = writeDataFile(joinPath(dir, name), it->second, &syncs); !st) return st;
    f.After = name;
    f.AfterMode = fileModeOf(f.Path);
  }
  if (auto st = writeMeta(dir, *meta, &syncs); !st) return st;
  return syncs.syncAll();
}

Status putBackFiles(const std::string& clientID, const std::string& backupID, const std::vector<std::string>& paths) {
  const std::string dir = backupDir(clientID, backupID);
  auto meta = readMeta(dir);
  if (!meta) return std::unexpected(meta.error());
  Status first;  // every file is tried; the first failure is reported
  for (const auto& path : paths) {
    auto f = std::find_if(meta->Files.begin(), meta->Files.end(), [&](const backupFile& e) { return e.Path == path; });
    Status st = f == meta->Files.end() ? fail("备份里没有 " + path) : restoreEntry(dir, *f, false);
    if (!st && first) first = st;
  }
  return first;
}

}  // namespace velto
