// scan, backups, undo / redo and check.
#include "app/operations.hpp"
#include "cli/console.hpp"
#include "formats/json.hpp"

namespace velto {

namespace {

bool flag(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string overrideNames(const Json& row) {
  std::string names;
  auto it = row.find("overrides");
  if (it == row.end() || !it->is_array()) return names;
  for (const auto& o : *it) names += (names.empty() ? "" : "、") + textOf(o, "name");
  return names;
}

std::vector<Cell> scanCells(const Json& row) {
  const bool installed = flag(row, "installed"), managed = flag(row, "managed");
  Cell state = !installed ? Cell{"未安装", Tint::Dim} : managed ? Cell{"已托管", Tint::Green} : Cell{"未托管", Tint::Yellow};
  const std::string written = shortTime(textOf(row, "writtenAt"));
  return {{textOf(row, "id")}, {textOf(row, "name")}, {installed ? "是" : "否"}, state,
          {written.empty() ? "—" : written}, {overrideNames(row), Tint::Yellow}};
}

void printScan(const Json& rows, const Console& console) {
  std::vector<std::vector<Cell>> installed, absent;
  for (const auto& row : rows) (flag(row, "installed") ? installed : absent).push_back(scanCells(row));
  installed.insert(installed.end(), absent.begin(), absent.end());
  console.out << renderTable({"ID", "客户端", "已安装", "状态", "最近写入", "覆盖变量"}, installed, console.painter)
              << "本机 " << rows.size() - absent.size() << " 个客户端在册" << std::endl;
}

std::vector<Cell> backupCells(const Json& m) {
  auto files = m.find("files");
  bool after = false;
  if (files != m.end() && files->is_array())
    for (const auto& f : *files) after = after || !textOf(f, "after").empty();
  return {{textOf(m, "id")}, {shortTime(textOf(m, "createdAt"))}, {textOf(m, "model")}, {textOf(m, "base")},
          {std::to_string(files != m.end() && files->is_array() ? files->size() : 0)}, {after ? "有" : "无"}};
}

// Why a check failed, in the page's words.
std::string failureText(const Json& r) {
  const std::string message = textOf(r, "message");
  const std::string why = message.empty() ? "" : "：" + message;
  const int status = r.value("status", 0);
  if (!status) return "失败：" + (message.starts_with("连不上中转站") ? message : "连不上中转站" + why);
  return "失败：中转站返回 " + std::to_string(status) + why;
}

std::string checkFacts(const Json& r) {
  std::string facts;
  for (const auto& [label, name] : {std::pair{"协议 ", "protocol"}, {"地址 ", "base"}, {"模型 ", "model"}, {"密钥 ", "key"}})
    if (auto v = textOf(r, name); !v.empty()) facts += (facts.empty() ? "" : "，") + std::string(label) + v;
  return facts;
}

}  // namespace

int runScan(const CliArgs& args, const Console& console) {
  const AppReply reply = scanReply();
  if (!reply.ok()) return console.failed("扫描失败：" + reply.message());
  if (console.printedJSON(args, reply)) return 0;
  printScan(Json::parse(reply.body), console);
  return 0;
}

int runBackups(const CliArgs& args, const Console& console) {
  const AppReply reply = backupsReply(args.clients.front());
  if (console.printedJSON(args, reply)) return 0;
  const Json list = Json::parse(reply.body);
  if (!list.is_array()) {
    console.out << args.clients.front() << "：没有备份" << std::endl;
    return 0;
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& m : list) rows.push_back(backupCells(m));
  console.out << renderTable({"备份", "时间", "模型", "地址", "文件数", "写入后快照"}, rows, console.painter);
  return 0;
}

int runRestore(const CliArgs& args, const Console& console) {
  const std::string& id = args.clients.front();
  const bool redo = args.command == "redo";
  const AppReply reply = restoreReply(id, redo ? "after" : "before");
  if (!reply.ok()) return console.failed(id + "：" + (redo ? "恢复" : "撤销") + "失败 " + reply.message());
  if (console.printedJSON(args, reply)) return 0;
  const Json restored = Json::parse(reply.body);
  const std::string used = textOf(restored, "restored");
  console.out << console.painter.paint(redo ? id + "：已恢复成本工具写入的配置（" + used + "）"
                                            : id + "：已撤销写入，回到备份 " + used + " 之前的状态",
                                       Tint::Green)
              << std::endl;
  if (const std::string warning = textOf(restored, "warning"); !warning.empty())
    console.out << console.painter.paint(id + "：" + warning, Tint::Yellow) << std::endl;
  return 0;
}

int runCheck(const CliArgs& args, const Console& console) {
  const std::string& id = args.clients.front();
  console.progress("正在用 " + id + " 的配置测试中转站…");
  const AppReply reply = checkReply(id);
  if (!reply.ok()) return console.failed(id + "：测试失败：" + reply.message());
  const Json r = Json::parse(reply.body);
  const bool ok = flag(r, "ok");
  if (console.printedJSON(args, reply)) return ok ? 0 : 1;
  const std::string facts = checkFacts(r);
  console.out << console.painter.paint(id + "：测试" + (ok ? "通过（" + std::to_string(r.value("ms", 0)) + " ms）" : failureText(r)),
                                       ok ? Tint::Green : Tint::Red)
              << (facts.empty() ? "" : "；" + facts) << "\n";
  if (auto w = r.find("warnings"); w != r.end() && w->is_array())
    for (const auto& line : *w)
      if (line.is_string()) console.out << console.painter.paint(id + "：" + line.get<std::string>(), Tint::Yellow) << "\n";
  console.out << std::flush;
  return ok ? 0 : 1;
}

}  // namespace velto
