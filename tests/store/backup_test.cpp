#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "catalogue/fingerprint.hpp"
#include "platform/clock.hpp"
#include "platform/sha256.hpp"
#include "store/store.hpp"
#include "store/file_client.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::modeOf;
using velto::testing::slurp;
using velto::testing::TempHome;
using velto::testing::fileClient;
using velto::testing::params;
namespace fs = std::filesystem;

TEST(Backup, CopyNamesFollowPositionAndExtension) {
  TempHome t;
  std::vector<std::string> paths = {t.write("a/settings.json", "{}"), t.write("b/.env", "K=1"),
                                    t.write("c/config", "x"), t.write("d/.credentials.yaml", "k: v")};
  auto id = createBackup("codex", paths, "https://r", "m");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->size(), 15u);
  auto meta = latestBackup("codex");
  ASSERT_TRUE(meta);
  std::vector<std::string> names;
  for (const auto& f : meta->Files) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"file0.json", "file1.env", "file2", "file3.yaml"}));
  const std::string dir = backupsRoot("codex") + "/" + *id;
  EXPECT_EQ(slurp(dir + "/file1.env"), "K=1");
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/meta.json"), 0600u);
  EXPECT_EQ(modeOf(dir + "/file0.json"), 0600u);
}

TEST(Backup, MetaLayoutIsExact) {
  TempHome t;
  const std::string missing = t.path("x/settings.json");
  auto id = createBackup("claude-code", {missing}, "https://r", "m<1>");
  ASSERT_TRUE(id);
  auto meta = latestBackup("claude-code");
  const std::string expected = "{\n  \"id\": \"" + *id + "\",\n  \"client\": \"claude-code\",\n  \"createdAt\": \"" +
                               meta->CreatedAt + "\",\n  \"base\": \"https://r\",\n  \"model\": \"m\\u003c1\\u003e\",\n" +
                               "  \"files\": [\n    {\n      \"path\": \"" + missing +
                               "\",\n      \"existed\": false,\n      \"name\": \"file0.json\"\n    }\n  ]\n}";
  EXPECT_EQ(slurp(backupsRoot("claude-code") + "/" + *id + "/meta.json"), expected);
}

TEST(Backup, ListingSkipsDamagedAndSortsNewestFirst) {
  TempHome t;
  EXPECT_TRUE(listBackups("claude-code").empty());
  const std::string root = backupsRoot("claude-code");
  auto meta = [](const std::string& id, const std::string& at, bool after) {
    return "{\"ID\":\"" + id + "\",\"createdAt\":\"" + at + "\",\"files\":[{\"path\":\"/p\",\"existed\":true,\"name\":\"file0\"" +
           (after ? ",\"after\":\"file0.after\"" : "") + "}]}";
  };
  std::filesystem::create_directories(root + "/nometa");
  t.write("Library/Application Support/velto-onboard/backups/claude-code/bad/meta.json", "{oops");
  t.write("Library/Application Support/velto-onboard/backups/claude-code/wrongtype/meta.json", "{\"id\":5}");
  t.write("Library/Application Support/velto-onboard/backups/claude-code/a/meta.json", meta("a", "2026-01-01T10:00:00Z", true));
  t.write("Library/Application Support/velto-onboard/backups/claude-code/b/meta.json", meta("b", "2026-01-02T10:00:00Z", false));
  auto list = listBackups("claude-code");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, "b");
  EXPECT_EQ(latestBackup("claude-code")->ID, "b");
  EXPECT_EQ(latestWrittenBackup("claude-code")->ID, "a");
}

// Listings are remembered between calls: what changes right after one, within
// the same second, is seen by the next.
TEST(Backup, ListingSeesChangesMadeRightAfterIt) {
  TempHome t;
  const std::string file = t.write("a/settings.json", "{}");
  auto id = createBackup("codex", {file}, "https://r", "m");
  ASSERT_TRUE(id);
  EXPECT_EQ(latestBackup("codex")->ID, *id);
  EXPECT_FALSE(latestWrittenBackup("codex"));

  ASSERT_TRUE(saveAfterSnapshot("codex", *id, {{file, "{\"x\": 1}"}}));
  ASSERT_TRUE(latestWrittenBackup("codex"));
  EXPECT_EQ(latestWrittenBackup("codex")->ID, *id);

  const std::string later = "99991231-235959";
  t.write("Library/Application Support/velto-onboard/backups/codex/" + later + "/meta.json",
          "{\"id\":\"" + later + "\",\"createdAt\":\"9999-12-31T23:59:59Z\"}");
  EXPECT_EQ(latestBackup("codex")->ID, later);
  EXPECT_EQ(latestWrittenBackup("codex")->ID, *id);
  EXPECT_EQ(listBackups("codex").size(), 2u);

  std::filesystem::remove_all(backupsRoot("codex") + "/" + *id);
  EXPECT_FALSE(latestWrittenBackup("codex"));
  EXPECT_EQ(listBackups("codex").size(), 1u);
}

// Two writes of a client within one second: the first backup still holds the
// file as it was before either write.
TEST(Backup, ASecondBackupWithinTheSameSecondKeepsTheFirst) {
  TempHome t;
  const std::string file = t.write("a/settings.json", "original");
  auto first = createBackup("codex", {file}, "https://r", "m");
  ASSERT_TRUE(first);
  t.write("a/settings.json", "written once");
  auto second = createBackup("codex", {file}, "https://r", "m");
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(slurp(backupsRoot("codex") + "/" + *first + "/file0.json"), "original");
  EXPECT_EQ(slurp(backupsRoot("codex") + "/" + *second + "/file0.json"), "written once");
  EXPECT_EQ(listBackups("codex").size(), 2u);
}

// A backup folder is claimed by creating it: a second already taken, by this
// process or another, gives the next free one, and the folder of the other
// is left as it was.
TEST(Backup, FoldersAreClaimedNeverShared) {
  TempHome t;
  const std::string file = t.write("a/settings.json", "original");
  const std::time_t now = nowSeconds();
  std::vector<std::string> taken;
  for (std::time_t s = now; s < now + 3; ++s) {
    taken.push_back(backupStamp(s));
    std::filesystem::create_directories(backupsRoot("codex") + "/" + taken.back());
  }
  auto id = createBackup("codex", {file}, "https://r", "m");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_GT(*id, taken.back());
  for (const auto& other : taken) EXPECT_TRUE(std::filesystem::is_empty(backupsRoot("codex") + "/" + other)) << other;
  auto latest = latestBackup("codex");
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->ID, *id);
  // Its time is that of its id, so it sorts after the others.
  std::time_t claimed = now;
  while (backupStamp(claimed) != *id && claimed < now + 60) ++claimed;
  EXPECT_EQ(latest->CreatedAt, rfc3339Local(claimed));
}

// Once the backups directory has settled its stamp alone vouches for the
// listing: a backup's after-snapshot, kept by this process or by another one
// (its meta.json replaced by rename, the directory untouched), is still seen.
TEST(Backup, SettledListingSeesAfterSnapshots) {
  TempHome t;
  const std::string root = backupsRoot("codex");
  auto settle = [&] {
    const timespec longAgo[2] = {{1767225600, 0}, {1767225600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.c_str(), longAgo, 0), 0);
  };
  const std::string file = t.write("a/settings.json", "{}");
  auto id = createBackup("codex", {file}, "https://r", "m");
  ASSERT_TRUE(id);
  settle();
  EXPECT_FALSE(latestWrittenBackup("codex"));
  ASSERT_TRUE(saveAfterSnapshot("codex", *id, {{file, "{}"}}));
  EXPECT_EQ(latestWrittenBackup("codex")->ID, *id);

  const std::string other = "99991231-235959";
  const std::string meta = "Library/Application Support/velto-onboard/backups/codex/" + other + "/meta.json";
  auto metaOf = [&](bool after) {
    return "{\"id\":\"" + other + "\",\"createdAt\":\"9999-12-31T23:59:59Z\",\"files\":[{\"path\":\"/p\"," +
           "\"existed\":true,\"name\":\"file0\"" + (after ? ",\"after\":\"file0.after\"" : "") + "}]}";
  };
  t.write(meta, metaOf(false));
  settle();
  EXPECT_EQ(latestBackup("codex")->ID, other);
  EXPECT_EQ(latestWrittenBackup("codex")->ID, *id);
  const std::string replacement = t.write(meta + ".new", metaOf(true));
  ASSERT_EQ(std::rename(replacement.c_str(), t.path(meta).c_str()), 0);
  EXPECT_EQ(latestWrittenBackup("codex")->ID, other);
}

TEST(State, LoadsDamagedAsEmptyAndSavesSortedLayout) {
  TempHome t;
  for (const char* bad : {"null", "[1]", "{oops", "{\"codex\":{\"base\":3}}"}) {
    t.write("Library/Application Support/velto-onboard/state.json", bad);
    EXPECT_TRUE(loadState().empty()) << bad;
  }
  AppliedStates s;
  s["zcode"] = {"2026-01-01T10:00:00+08:00", "https://r", "m", "20260101-100000"};
  s["codex"] = {"t", "b&", "m", "id"};
  ASSERT_TRUE(saveState(s));
  EXPECT_EQ(slurp(statePath()),
            "{\n  \"codex\": {\n    \"appliedAt\": \"t\",\n    \"base\": \"b\\u0026\",\n    \"model\": \"m\",\n"
            "    \"backup\": \"id\"\n  },\n  \"zcode\": {\n    \"appliedAt\": \"2026-01-01T10:00:00+08:00\",\n"
            "    \"base\": \"https://r\",\n    \"model\": \"m\",\n    \"backup\": \"20260101-100000\"\n  }\n}");
  EXPECT_EQ(loadState().at("zcode").Backup, "20260101-100000");
  ASSERT_TRUE(saveState({}));
  EXPECT_EQ(slurp(statePath()), "{}");
}

TEST(State, AWriteKeepsFingerprintsOfItsCatalogueAndKey) {
  TempHome t;
  const std::string path = t.path("config.json");
  Params p = params();
  p.Catalog.resize(2);
  p.Catalog[0].ID = "m1";
  p.Catalog[0].ContextLength = 1000;
  p.Catalog[1].ID = "m2";
  ASSERT_TRUE(applyClient(fileClient({path}, {{path, "NEW"}}), p));
  const appliedState written = loadState().at("claude-code");
  EXPECT_EQ(catalogPrintOf(written), catalogFingerprint(p.Catalog));
  EXPECT_TRUE(sameKey({written.KeySalt, written.KeyHash}, p.Key));
  const std::string text = slurp(statePath());
  EXPECT_EQ(text.find(p.Key), std::string::npos);
  EXPECT_EQ(text.find(sha256Hex(p.Key)), std::string::npos);
  EXPECT_NE(text.find("\"backup\": \"" + written.Backup + "\",\n    \"catalogFingerprint\": \""), std::string::npos)
      << text;

  // Saved and loaded again, whole; a record kept before the fingerprints reads without them.
  ASSERT_TRUE(saveState({{"codex", written}}));
  const appliedState again = loadState().at("codex");
  EXPECT_EQ(again.CatalogFingerprint, written.CatalogFingerprint);
  EXPECT_EQ(again.KeySalt, written.KeySalt);
  EXPECT_EQ(again.KeyHash, written.KeyHash);
  t.write("Library/Application Support/velto-onboard/state.json",
          R"({"codex":{"appliedAt":"t","base":"b","model":"m","backup":"id"}})");
  const appliedState old = loadState().at("codex");
  EXPECT_EQ(old.Backup, "id");
  EXPECT_TRUE(old.CatalogFingerprint.empty() && old.KeySalt.empty() && old.KeyHash.empty());
  // A record that holds its fingerprint itself, as records did before, reads as it is.
  appliedState inline_ = old;
  inline_.CatalogFingerprint = catalogFingerprint(p.Catalog);
  EXPECT_EQ(catalogPrintOf(inline_), inline_.CatalogFingerprint);
}

// The fingerprint of a large catalogue is kept once for all the clients
// written from it, not in every record, and goes when no record names it.
TEST(State, ClientsWrittenFromOneCatalogueShareItsFingerprint) {
  TempHome t;
  const std::string a = t.path("a.json"), b = t.path("b.json");
  Params p = params();
  for (int i = 0; i < 1000; ++i) p.Catalog.push_back({.ID = "model-" + std::to_string(i) + std::string(400, 'x')});
  Client one = fileClient({a}, {{a, "A"}}), two = fileClient({b}, {{b, "B"}});
  two.ID = "codex";
  auto writeBoth = [&] {
    for (auto& o : writeClients({{&one, &p}, {&two, &p}})) ASSERT_TRUE(o.applied) << o.applied.error().message;
  };
  writeBoth();
  const std::string prints = joinPath(dataDir(), "catalogs");
  const std::string first = loadState().at("claude-code").CatalogFingerprint;
  EXPECT_EQ(loadState().at("codex").CatalogFingerprint, first);
  EXPECT_LT(slurp(statePath()).size(), 2000u);
  ASSERT_EQ(std::distance(fs::directory_iterator(prints), fs::directory_iterator()), 1);
  EXPECT_EQ(catalogPrintOf(loadState().at("claude-code")), catalogFingerprint(p.Catalog));

  p.Catalog.pop_back();
  writeBoth();
  const appliedState now = loadState().at("claude-code");
  EXPECT_NE(now.CatalogFingerprint, first);
  EXPECT_EQ(catalogPrintOf(now), catalogFingerprint(p.Catalog));
  ASSERT_EQ(std::distance(fs::directory_iterator(prints), fs::directory_iterator()), 1);
  // A fingerprint whose file is gone tells nothing, rather than that every model is new.
  fs::remove_all(prints);
  EXPECT_EQ(catalogPrintOf(now), "");
}

TEST(ApplyAndRestore, UndoDeletesCreatedFilesRedoWritesThemBack) {
  TempHome t;
  const std::string created = t.path("new/dir/config.json");
  const std::string existing = t.write("old.json", "OLD");
  chmod(existing.c_str(), 0640);
  auto client = fileClient({created, existing}, {{created, "NEW1"}, {existing, "NEW2"}});
  auto id = applyClient(client, params());
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(slurp(created), "NEW1");
  EXPECT_EQ(modeOf(created), 0600u);   // holds the key: owner-only when we create it
  EXPECT_EQ(modeOf(existing), 0640u);  // the user's mode stays
  EXPECT_EQ(loadState().at("claude-code").Backup, *id);
  const std::string dir = backupsRoot("claude-code") + "/" + *id;
  EXPECT_EQ(slurp(dir + "/file0.after.json"), "NEW1");
  EXPECT_EQ(slurp(dir + "/file1.json"), "OLD");

  ASSERT_TRUE(restoreBackup("claude-code", *id, false));
  EXPECT_EQ(slurp(created), "<missing>");
  EXPECT_EQ(slurp(existing), "OLD");
  EXPECT_FALSE(loadState().contains("claude-code"));

  ASSERT_TRUE(restoreBackup("claude-code", *id, true));
  EXPECT_EQ(slurp(created), "NEW1");
  EXPECT_EQ(slurp(existing), "NEW2");
  EXPECT_EQ(loadState().at("claude-code").Backup, *id);
}

TEST(ApplyAndRestore, RestoreFailures) {
  TempHome t;
  const std::string a = t.write("a.json", "A"), b = t.write("b.json", "B");
  auto id = createBackup("claude-code", {a, b}, "https://r", "m");
  ASSERT_TRUE(id);
  auto noAfter = restoreBackup("claude-code", *id, true);
  ASSERT_FALSE(noAfter);
  EXPECT_EQ(noAfter.error().message, "这份备份里没有写入后的快照（工具没写过这个客户端）");

  t.write("a.json", "changed-a");
  t.write("b.json", "changed-b");
  std::filesystem::remove(backupsRoot("claude-code") + "/" + *id + "/file1.json");
  auto missingCopy = restoreBackup("claude-code", *id, false);
  ASSERT_FALSE(missingCopy);
  EXPECT_TRUE(missingCopy.error().message.starts_with("备份文件缺失 file1.json：")) << missingCopy.error().message;
  EXPECT_EQ(slurp(a), "A");  // entries before the missing copy are already back

  auto unknown = restoreBackup("claude-code", "20000101-000000", false);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message.starts_with("找不到备份 20000101-000000：")) << unknown.error().message;
}

TEST(ApplyAndRestore, SymlinkedFileStaysALink) {
  TempHome t;
  const std::string target = t.write("dotfiles/settings.json", "{}");
  std::filesystem::create_directories(t.path(".claude"));
  const std::string link = t.path(".claude/settings.json");
  std::filesystem::create_symlink(target, link);
  auto id = applyClient(fileClient({link}, {{link, "WRITTEN"}}), params());
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(slurp(target), "WRITTEN");
}

TEST(ApplyAndRestore, BuildFailureTouchesNothingAndWriteFailureKeepsBackup) {
  TempHome t;
  Client broken = fileClient({t.path("x.json")}, {});
  broken.Build = [](const std::string&, const Params&) -> Result<FileMap> { return fail("坏了"); };
  auto r = applyClient(broken, params());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "坏了");
  EXPECT_TRUE(listBackups("claude-code").empty());

  const std::string blocker = t.write("blocker", "a file, not a directory");
  const std::string target = blocker + "/config.json";
  auto w = applyClient(fileClient({target}, {{target, "x"}}), params());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "无法创建目录 " + blocker + "：已经存在同名的文件");
  ASSERT_EQ(listBackups("claude-code").size(), 1u);
  EXPECT_FALSE(listBackups("claude-code")[0].HasAfter());
  EXPECT_TRUE(loadState().empty());
}
