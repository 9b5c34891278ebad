// scan, backups, undo / redo and check.
#include <cstdio>

#include "app/operations.hpp"
#include "cli/console.hpp"
#include "formats/mask.hpp"
#include "wire/encode.hpp"

namespace velto {

namespace {

std::vector<Cell> scanCells(const scanRow& row) {
  Cell state = !row.Installed ? Cell{"未安装", Tint::Dim}
               : row.Managed  ? Cell{"已托管", Tint::Green}
                              : Cell{"未托管", Tint::Yellow};
  const std::string written = shortTime(row.WrittenAt);
  return {{row.ID}, {row.Name}, {row.Installed ? "是" : "否"}, state,
          {written.empty() ? "—" : written}, {overridesText(row.Overrides), Tint::Yellow}};
}

void printScan(const std::vector<scanRow>& rows, const Console& console) {
  std::vector<std::vector<Cell>> installed, absent;
  for (const auto& row : rows) (row.Installed ? installed : absent).push_back(scanCells(row));
  installed.insert(installed.end(), absent.begin(), absent.end());
  console.out << renderTable({"ID", "客户端", "已安装", "状态", "最近写入", "覆盖变量"}, installed, console.painter);
  for (const auto& row : rows) printRemarks(row.ID, row.Warnings, row.Notes, console);
  console.out << "本机 " << rows.size() - absent.size() << " 个客户端在册" << std::endl;
}

// "812 B", "3.4 KiB", "1.2 MiB".
std::string sizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const double kib = bytes / 1024.0;
  char text[32];
  if (kib < 1024) std::snprintf(text, sizeof text, "%.1f KiB", kib);
  else std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024);
  return text;
}

// A backup made to keep edited files before a restore precedes no write; one
// made before a detach precedes the relay taken out.
std::string writeOf(const backupMeta& m) {
  if (m.Detach) return "移除中转站配置";
  if (m.Model.empty() && !m.HasAfter()) return "恢复前保存的文件";
  return m.Model + (m.HasAfter() ? "" : "（未写成）");
}

std::vector<Cell> backupCells(const backupMeta& m) {
  return {{m.ID}, {shortTime(m.CreatedAt)}, {writeOf(m)}, {maskAddress(m.Base)}, {std::to_string(m.Files.size())},
          {m.HasAfter() ? "有" : "无"}, {sizeText(backupBytes(m))}};
}

// Each backup's files, with the size of the copy before the write and of the
// one after it.
void printBackupFiles(const std::vector<backupMeta>& backups, const Console& console) {
  for (const auto& m : backups) {
    console.out << m.ID << "\n";
    for (const auto& f : m.Files) {
      const auto sizes = backupFileBytes(m, f);
      console.out << "  " << f.Path << "  写入前 " << (f.Existed ? sizeText(sizes.before) : "不存在");
      if (!f.After.empty()) console.out << "，写入后 " << sizeText(sizes.after);
      console.out << "\n";
    }
  }
  console.out << std::flush;
}

// Why a check failed, in the page's words.
std::string failureText(const checkResult& r) {
  const std::string why = r.Message.empty() ? "" : "：" + r.Message;
  if (!r.Status) return "失败：" + (r.Message.starts_with("连不上中转站") ? r.Message : "连不上中转站" + why);
  return "失败：中转站返回 " + std::to_string(r.Status) + why;
}

// The check gives the address and key masked.
std::string checkFacts(const checkResult& r) {
  std::string facts;
  for (const auto& [label, value] : {std::pair{"协议 ", &r.Protocol}, {"地址 ", &r.Base}, {"模型 ", &r.Model}, {"密钥 ", &r.Key}})
    if (!value->empty()) facts += (facts.empty() ? "" : "，") + std::string(label) + *value;
  return facts;
}

void printCheck(const std::string& id, const checkResult& r, const Console& console) {
  const std::string facts = checkFacts(r);
  console.out << console.painter.paint(id + "：测试" + (r.OK ? "通过（" + std::to_string(r.Ms) + " ms）" : failureText(r)),
                                       r.OK ? Tint::Green : Tint::Red)
              << (facts.empty() ? "" : "；" + facts) << "\n";
  printRemarks(id, r.Warnings, r.Notes, console);
  console.out << std::flush;
}

}  // namespace

int runScan(const CliArgs& args, const Console& console) {
  const auto rows = scanClients();
  if (!console.printedJSON(args, encodeReply(rows))) printScan(rows, console);
  return 0;
}

int runBackups(const CliArgs& args, const Console& console) {
  const auto backups = clientBackups(args.clients.front());
  if (console.printedJSON(args, encodeReply(backups))) return 0;
  if (backups.empty()) {
    console.out << args.clients.front() << "：没有备份" << std::endl;
    return 0;
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& m : backups) rows.push_back(backupCells(m));
  console.out << renderTable({"备份", "时间", "哪次写入", "地址", "文件数", "写入后快照", "大小"}, rows, console.painter);
  printBackupFiles(backups, console);
  return 0;
}

int runRestore(const CliArgs& args, const Console& console) {
  const std::string& id = args.clients.front();
  const bool redo = args.command == "redo";
  const auto restored = restoreClient(id, redo ? "after" : args.original ? "original" : "before");
  if (!restored)
    return console.failed(id + "：" + (redo ? "恢复" : "撤销") + "失败 " + restored.error().message, restored.error().kind);
  if (console.printedJSON(args, encodeReply(*restored))) return 0;
  if (!restored->SavedAs.empty())
    console.out << id << "：当前文件有改动，已先保存为备份 " << restored->SavedAs << std::endl;
  const std::string done = redo           ? id + "：已恢复成本工具写入的配置（" + restored->Restored + "）"
                           : args.original ? id + "：已回到最初的状态（备份 " + restored->Restored + "）"
                                           : id + "：已撤销写入，回到备份 " + restored->Restored + " 之前的状态";
  console.out << console.painter.paint(done, Tint::Green) << std::endl;
  if (!restored->Warning.empty())
    console.out << console.painter.paint(id + "：" + restored->Warning, Tint::Yellow) << std::endl;
  return 0;
}

int runCheck(const CliArgs& args, const Console& console) {
  const std::string& id = args.clients.front();
  console.progress("正在用 " + id + " 的配置测试中转站…");
  const auto checked = checkClient(id);
  if (!checked) return console.failed(id + "：测试失败：" + checked.error().message, checked.error().kind);
  if (!console.printedJSON(args, encodeReply(*checked))) printCheck(id, *checked, console);
  // The relay refused the client's own settings, or could not be reached.
  return checked->OK ? 0 : exitCodeOf(ErrorKind::RelayFailure);
}

}  // namespace velto
