// models and apply: the subcommands that talk to the relay.
#include <algorithm>

#include "app/default_model.hpp"
#include "app/operations.hpp"
#include "catalogue/catalog_json.hpp"
#include "catalogue/fetch.hpp"
#include "cli/console.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "formats/json.hpp"
#include "formats/mask.hpp"

namespace velto {

namespace {

std::string number(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "—"; }

std::vector<Cell> modelCells(const catalogItem& item) {
  const int64_t cap = item.OutCap();
  return {{item.ID}, {number(item.ContextLength)}, {cap > 0 ? std::to_string(cap) : "—"},
          {item.Credits.empty() ? "—" : item.Credits}};
}

void printCatalog(const Json& reply, const Access& access, const Console& console) {
  std::vector<std::vector<Cell>> rows;
  for (const auto& j : reply.at("catalog"))
    if (auto item = catalogItemFromJson(j)) rows.push_back(modelCells(*item));
  console.out << console.painter.paint("密钥验证通过", Tint::Green) << "（" << access.base << "，密钥 "
              << maskKey(access.key) << "），模型 " << rows.size() << " 个\n"
              << renderTable({"模型", "上下文", "输出上限", "倍率"}, rows, console.painter) << std::flush;
}

// Price texts by model id, as the page sends them.
std::map<std::string, std::string> ratesOf(const std::vector<catalogItem>& catalog) {
  std::map<std::string, std::string> rates;
  for (const auto& item : catalog)
    if (!item.ID.empty() && !item.Credits.empty()) rates[item.ID] = item.Credits;
  return rates;
}

// The named clients and, with --all-installed, every installed one, in table order.
std::vector<applyItem> itemsOf(const CliArgs& args, const std::vector<std::string>& models) {
  std::vector<applyItem> items;
  const std::string home = homeDir();
  for (const auto& c : allClients()) {
    const bool named = std::ranges::find(args.clients, c.ID) != args.clients.end();
    if (!named && !(args.allInstalled && !c.Detect(home).empty())) continue;
    items.push_back({c.ID, args.model.empty() ? defaultModel(c.Name, c.ID, models) : args.model});
  }
  return items;
}

void printDiff(const std::string& diff, const Console& console) {
  bool inHunk = false;
  size_t start = 0;
  while (start < diff.size()) {
    size_t end = diff.find('\n', start);
    if (end == std::string::npos) end = diff.size();
    const std::string line = diff.substr(start, end - start);
    inHunk = inHunk || line.starts_with("@@");
    const Tint tint = !inHunk ? Tint::Bold
                      : line.starts_with("@@") ? Tint::Dim
                      : line.starts_with('+') ? Tint::Green
                      : line.starts_with('-') ? Tint::Red
                                               : Tint::None;
    console.out << console.painter.paint(line, tint) << "\n";
    start = end + 1;
  }
}

void printPreview(const applyItem& item, const Json& r, const Console& console) {
  console.out << console.painter.paint("== " + item.ID + "（模型 " + item.Model + "）", Tint::Bold) << "\n";
  if (!r.value("ok", false)) {
    console.out << console.painter.paint("无法预览：" + textOf(r, "error"), Tint::Red) << "\n";
    return;
  }
  const Json files = r.value("files", Json::array());
  if (files.empty()) console.out << "无改动\n";
  for (const auto& f : files) {
    console.out << textOf(f, "path") << (f.value("exists", true) ? "" : "（新文件）") << "\n";
    const std::string diff = textOf(f, "diff");
    if (diff.empty()) console.out << "无改动\n";
    else printDiff(diff, console);
  }
}

void printWrite(const applyItem& item, const Json& r, const Console& console) {
  if (!r.value("ok", false)) {
    console.out << console.painter.paint(item.ID + "：写入失败 " + textOf(r, "error"), Tint::Red) << "\n";
    return;
  }
  console.out << console.painter.paint(item.ID + "：已写入（备份 " + textOf(r, "backup") + "）", Tint::Green) << "（模型 "
              << item.Model << "）\n";
  for (const auto& file : r.value("madePrivate", Json::array()))
    if (file.is_string()) console.out << "已把 " << file.get<std::string>() << " 改为仅本人可读写（文件里有密钥）\n";
}

int report(const CliArgs& args, const std::vector<applyItem>& items, const AppReply& reply, const Console& console) {
  const Json results = Json::parse(reply.body);
  size_t good = 0;
  for (const auto& item : items) {
    const Json r = results.value(item.ID, Json::object());
    good += r.value("ok", false) ? 1 : 0;
    if (args.json) continue;
    if (args.dryRun) printPreview(item, r, console);
    else printWrite(item, r, console);
  }
  if (!args.json && args.dryRun) console.out << "（预览：密钥已遮住，没有写入任何文件）\n";
  if (!args.json && !args.dryRun)
    console.out << (good == items.size() ? "已写入 " + std::to_string(good) + " 个客户端"
                                         : "完成：" + std::to_string(good) + " 成功，" +
                                               std::to_string(items.size() - good) + " 失败")
                << "\n";
  console.out << std::flush;
  return good == items.size() ? 0 : 1;
}

}  // namespace

int runModels(const CliArgs& args, const Access& access, const Console& console) {
  console.progress("正在验证密钥并拉取模型清单…");
  const AppReply reply = modelsReply(access.base, access.key);
  if (!reply.ok()) return console.failed("验证失败：" + reply.message());
  if (!console.printedJSON(args, reply)) printCatalog(Json::parse(reply.body), access, console);
  return 0;
}

int runApply(const CliArgs& args, const Access& access, const Console& console) {
  console.progress("正在验证密钥并拉取模型清单…");
  auto catalog = fetchModels(access.base, access.key);
  if (!catalog) return console.failed("验证失败：" + catalog.error().message);
  applyRequest request{access.base, access.key, {}, {}, ratesOf(*catalog), {}, args.dryRun};
  for (const auto& item : *catalog) request.Models.push_back(item.ID);
  request.Items = itemsOf(args, request.Models);
  if (request.Items.empty()) return console.failed("本机没有已安装的客户端，没有可写入的");
  const std::string count = std::to_string(request.Items.size());
  console.progress(args.dryRun ? "正在生成 " + count + " 个客户端的改动预览…" : "开始写入 " + count + " 个客户端…");
  const AppReply reply = applyReplyWith(request, *catalog);
  if (!reply.ok())
    return console.failed((args.dryRun ? "预览失败：" : "写入失败：") + reply.message() +
                          (args.model.empty() ? "" : "（--model " + args.model + "）"));
  if (args.json) console.out << reply.body;
  return report(args, request.Items, reply, console);
}

}  // namespace velto
