#include "app/sync_reasons.hpp"

#include <algorithm>

#include "catalogue/fingerprint.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr size_t kNamesShown = 3;

// "a、b、c…": the first few ids, and an ellipsis when there are more.
std::string named(const std::vector<std::string>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size() && i < kNamesShown; ++i) text += (i ? "、" : "") + ids[i];
  return ids.size() > kNamesShown ? text + "…" : text;
}

std::string count(const std::vector<std::string>& ids) { return std::to_string(ids.size()); }

void addCatalogReasons(std::vector<std::string>& reasons, const CatalogChanges& c) {
  if (!c.added.empty()) reasons.push_back("中转站新增 " + count(c.added) + " 个模型（" + named(c.added) + "）");
  if (!c.removed.empty()) reasons.push_back("中转站下架 " + count(c.removed) + " 个模型（" + named(c.removed) + "）");
  if (!c.changed.empty()) reasons.push_back(count(c.changed) + " 个模型的参数有变（上下文、输出上限、价格…）");
}

}  // namespace

std::vector<std::string> staleReasons(const SyncFacts& facts) {
  std::vector<std::string> reasons;
  const appliedState* record = facts.record;
  // Records kept before the fingerprints were cannot say what changed.
  const bool comparable = record && (!record->CatalogFingerprint.empty() || !record->KeyHash.empty());
  if (comparable && facts.catalog) addCatalogReasons(reasons, *facts.catalog);
  if (!facts.modelGone.empty()) reasons.push_back("默认模型 " + facts.modelGone + " 已下架，改用 " + facts.model);
  if (comparable && !record->KeyHash.empty() && !sameKey({record->KeySalt, record->KeyHash}, facts.key))
    reasons.push_back("密钥已更换");
  if (comparable && record->Base != facts.base) reasons.push_back("接口地址已变");
  if (!comparable || reasons.empty()) reasons.push_back("配置与中转站当前清单不一致");
  return reasons;
}

SinceWrite sinceWrite(const std::string& clientID, const appliedState& record) {
  const auto backups = listBackups(clientID);
  auto written = std::ranges::find(backups, record.Backup, &backupMeta::ID);
  if (written == backups.end()) return {};
  const std::string dir = joinPath(backupsRoot(clientID), written->ID);
  SinceWrite since{written->HasAfter(), {}};
  for (const auto& f : written->Files) {
    if (f.After.empty()) continue;
    auto after = readDataFile(joinPath(dir, f.After));
    if (!after) {
      since.known = false;
      continue;
    }
    auto now = readFile(f.Path);
    if (!now || *now != *after) since.edited.push_back("写入后文件被改过：" + f.Path);
  }
  return since;
}

}  // namespace velto
