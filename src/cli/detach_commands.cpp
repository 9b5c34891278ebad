// detach: the relay taken out of the named clients, or of every managed one.
#include <algorithm>

#include "app/operations.hpp"
#include "cli/console.hpp"
#include "wire/encode.hpp"

namespace velto {

namespace {

// The named clients in their order, then with --all-managed the other managed ones.
std::vector<std::string> clientsToDetach(const CliArgs& args) {
  std::vector<std::string> ids;
  auto add = [&](const std::string& id) {
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
  };
  for (const auto& id : args.clients) add(id);
  if (args.allManaged)
    for (const auto& id : managedClients()) add(id);
  return ids;
}

void printPlan(const std::string& id, const detachResult& d, const Console& console) {
  console.out << console.painter.paint("== " + id, Tint::Bold) << "\n";
  if (d.Files.empty()) console.out << "文件里已没有中转站配置，只去掉写入记录\n";
  for (const auto& f : d.Files) {
    console.out << f.Path << (f.Removed ? "（删除）" : "") << "\n";
    printDiff(f.Diff, console);
  }
}

void printDone(const std::string& id, const detachResult& d, const Console& console) {
  const std::string done = d.Backup.empty() ? id + "：文件里已没有中转站配置，已去掉写入记录"
                                            : id + "：已移除中转站配置（备份 " + d.Backup + "）";
  console.out << console.painter.paint(done, Tint::Green) << "\n";
  if (!d.Warning.empty()) console.out << console.painter.paint(id + "：" + d.Warning, Tint::Yellow) << "\n";
}

void printOutcome(const std::string& id, const AppResult<detachResult>& d, bool dryRun, const Console& console) {
  if (!d) {
    const std::string verb = dryRun ? "无法预览：" : "移除失败 ";
    console.out << console.painter.paint(id + "：" + verb + d.error().message, Tint::Red) << "\n";
  } else if (dryRun) {
    printPlan(id, *d, console);
  } else {
    printDone(id, *d, console);
  }
}

std::string tally(size_t good, size_t all, bool dryRun) {
  if (dryRun) return "（预览：密钥已遮住，没有写入任何文件）";
  if (good == all) return "已移除 " + std::to_string(good) + " 个客户端的中转站配置";
  return "完成：" + std::to_string(good) + " 成功，" + std::to_string(all - good) + " 失败";
}

}  // namespace

int runDetach(const CliArgs& args, const Console& console) {
  const auto ids = clientsToDetach(args);
  std::map<std::string, AppResult<detachResult>> results;
  for (const auto& id : ids) results.emplace(id, detachClient(id, args.dryRun));
  const size_t good = std::ranges::count_if(results, [](const auto& r) { return r.second.has_value(); });
  const int status = good == ids.size() ? 0 : exitCodeOf(ErrorKind::LocalFailure);
  if (console.printedJSON(args, encodeReply(results))) return status;
  if (ids.empty()) {
    console.out << "没有已托管的客户端，没有可移除的" << std::endl;
    return 0;
  }
  for (const auto& id : ids) printOutcome(id, results.at(id), args.dryRun, console);
  console.out << tally(good, ids.size(), args.dryRun) << std::endl;
  return status;
}

}  // namespace velto
