// sync: the managed clients next to the relay as it is now, and the stale ones written again.
#include "app/operations.hpp"
#include "cli/console.hpp"
#include "clients/client.hpp"
#include "formats/mask.hpp"
#include "wire/encode.hpp"

namespace velto {

namespace {

// Exit status of `sync --check` when some managed client needs an update.
constexpr int kStale = 3;

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const auto& t : texts) text += (text.empty() ? "" : "；") + t;
  return text;
}

// The state cell: in step, stale, or what came of its write.
Cell stateCell(const syncEntry& e) {
  if (!e.Files) return {"无法比对", Tint::Red};
  if (!e.Stale()) return {"已同步", Tint::Green};
  if (!e.Written) return {"需更新", Tint::Yellow};
  if (!*e.Written) return {"更新失败", Tint::Red};
  return {"已更新（备份 " + (*e.Written)->Backup + "）", Tint::Green};
}

std::string whyText(const syncEntry& e, const Access& access) {
  std::vector<std::string> texts;
  if (!e.Files) texts.push_back(maskKeyIn(e.Files.error().message, access.key));
  if (e.Written && !*e.Written) texts.push_back(maskKeyIn(e.Written->error().message, access.key));
  texts.insert(texts.end(), e.Reasons.begin(), e.Reasons.end());
  return joined(texts);
}

void printTable(const syncResult& result, const Access& access, const Console& console) {
  const auto table = allClients();
  std::vector<std::vector<Cell>> rows;
  for (const auto& [id, e] : result.Clients) {
    const Client* c = findClient(table, id);
    rows.push_back({{id}, {c ? c->Name : id}, stateCell(e), {e.Model}, {whyText(e, access)}});
  }
  console.out << renderTable({"ID", "客户端", "状态", "模型", "原因"}, rows, console.painter);
}

// The changed files of each stale client.
void printDiffs(const syncResult& result, const Console& console) {
  for (const auto& [id, e] : result.Clients) {
    if (!e.Stale()) continue;
    console.out << console.painter.paint("== " + id + "（模型 " + e.Model + "）", Tint::Bold) << "\n";
    for (const auto& f : *e.Files)
      if (!f.Diff.empty()) printDiff(f.Diff, console);
  }
  console.out << "（预览：密钥已遮住，没有写入任何文件）\n";
}

struct Tally {
  size_t stale = 0, failed = 0, written = 0;
};

Tally tally(const syncResult& result) {
  Tally t;
  for (const auto& [id, e] : result.Clients) {
    if (!e.Files) ++t.failed;
    if (!e.Stale()) continue;
    ++t.stale;
    if (e.Written) ++(*e.Written ? t.written : t.failed);
  }
  return t;
}

std::string summary(const syncResult& result, const Tally& t) {
  if (result.Clients.empty()) return "本机没有已托管的客户端";
  if (!result.DryRun && t.stale)
    return t.failed ? "完成：" + std::to_string(t.written) + " 成功，" + std::to_string(t.failed) + " 失败"
                    : "已更新 " + std::to_string(t.written) + " 个客户端";
  if (t.stale) return std::to_string(t.stale) + " 个客户端需要更新";
  return t.failed ? std::to_string(t.failed) + " 个客户端无法比对" : "已托管的客户端都已同步";
}

}  // namespace

int runSync(const CliArgs& args, const Access& access, const Console& console) {
  const auto models = verifyKey(access, console);
  if (!models) return models.error();
  const bool writes = !args.dryRun && !args.checkOnly;
  console.progress(writes ? "正在比对并更新已托管的客户端…" : "正在比对已托管的客户端…");
  const auto result = syncClientsWith(access.base, access.key, !writes, models->Catalog);
  if (!result) return console.failed("同步失败：" + maskKeyIn(result.error().message, access.key), result.error().kind);
  const Tally t = tally(*result);
  if (!console.printedJSON(args, encodeReply(*result))) {
    if (!result->Clients.empty()) printTable(*result, access, console);
    if (args.dryRun && t.stale) printDiffs(*result, console);
    console.out << summary(*result, t) << std::endl;
  }
  if (t.failed) return exitCodeOf(ErrorKind::LocalFailure);
  return args.checkOnly && t.stale ? kStale : 0;
}

}  // namespace velto
