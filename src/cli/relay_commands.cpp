// models and apply: the subcommands that talk to the relay.
#include <algorithm>

#include "app/default_model.hpp"
#include "app/operations.hpp"
#include "cli/console.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "formats/mask.hpp"
#include "wire/encode.hpp"

namespace velto {

namespace {

std::string number(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "—"; }

std::vector<Cell> modelCells(const catalogItem& item) {
  const int64_t cap = item.OutCap();
  return {{item.ID}, {number(item.ContextLength)}, {cap > 0 ? std::to_string(cap) : "—"},
          {item.Credits.empty() ? "—" : item.Credits}};
}

void printCatalog(const std::vector<catalogItem>& catalog, const Access& access, const Console& console) {
  std::vector<std::vector<Cell>> rows;
  for (const auto& item : catalog) rows.push_back(modelCells(item));
  console.out << verifiedText(access, rows.size(), console) << "\n"
              << renderTable({"模型", "上下文", "输出上限", "倍率"}, rows, console.painter) << std::flush;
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

void printPreview(const applyItem& item, const Result<std::vector<previewFile>>& files, const Access& access,
                  const Console& console) {
  console.out << console.painter.paint("== " + item.ID + "（模型 " + item.Model + "）", Tint::Bold) << "\n";
  if (!files) {
    console.out << console.painter.paint("无法预览：" + maskKeyIn(files.error().message, access.key), Tint::Red)
                << "\n";
    return;
  }
  if (files->empty()) console.out << "无改动\n";
  for (const auto& f : *files) {
    console.out << f.Path << (f.Exists ? "" : "（新文件）") << "\n";
    if (f.Diff.empty()) console.out << "无改动\n";
    else printDiff(f.Diff, console);
  }
}

// The outcome, then what may keep the client from using what was written.
void printWrite(const applyItem& item, const Result<clientWrite>& written, const Access& access,
                const Console& console) {
  if (!written) {
    console.out << console.painter.paint(item.ID + "：写入失败 " + maskKeyIn(written.error().message, access.key),
                                         Tint::Red)
                << "\n";
    return;
  }
  console.out << console.painter.paint(item.ID + "：已写入（备份 " + written->Backup + "）", Tint::Green) << "（模型 "
              << item.Model << "）\n";
  for (const auto& file : written->MadePrivate)
    console.out << "已把 " << file << " 改为仅本人可读写（文件里有密钥）\n";
  if (!written->Warning.empty()) console.out << console.painter.paint(item.ID + "：" + written->Warning, Tint::Yellow) << "\n";
  if (!written->Overrides.empty())
    console.out << console.painter.paint(item.ID + "：覆盖变量 " + overridesText(written->Overrides), Tint::Yellow) << "\n";
  printRemarks(item.ID, written->Warnings, written->Notes, console);
}

// The item's outcome; every item of the request has one.
template <class T>
const Result<T>& outcomeOf(const std::map<std::string, Result<T>>& results, const std::string& id) {
  static const Result<T> missing = std::unexpected(Error{});
  auto it = results.find(id);
  return it == results.end() ? missing : it->second;
}

// Each item's outcome in the request's order, then the tally; --json printed the reply already.
int report(const CliArgs& args, const std::vector<applyItem>& items, const applyResult& result, const Access& access,
           const Console& console) {
  size_t good = 0;
  for (const auto& item : items) {
    if (result.DryRun) {
      const auto& files = outcomeOf(result.Previews, item.ID);
      good += files ? 1 : 0;
      if (!args.json) printPreview(item, files, access, console);
    } else {
      const auto& written = outcomeOf(result.Writes, item.ID);
      good += written ? 1 : 0;
      if (!args.json) printWrite(item, written, access, console);
    }
  }
  if (!args.json && args.dryRun) console.out << "（预览：密钥已遮住，没有写入任何文件）\n";
  if (!args.json && !args.dryRun)
    console.out << (good == items.size() ? "已写入 " + std::to_string(good) + " 个客户端"
                                         : "完成：" + std::to_string(good) + " 成功，" +
                                               std::to_string(items.size() - good) + " 失败")
                << "\n";
  console.out << std::flush;
  return good == items.size() ? 0 : exitCodeOf(ErrorKind::LocalFailure);
}

}  // namespace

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

std::expected<modelsResult, int> verifyKey(const Access& access, const Console& console) {
  console.progress("正在验证密钥并拉取模型清单…");
  auto models = listModels(access.base, access.key);
  if (models) return std::move(*models);
  const std::string hint = access.defaultBase ? "\n没有给出地址，也没有记住的地址，试的是缺省地址 " + access.base +
                                                    "；请用 --base 地址 给出，或用 velto-onboard login --base 地址 记住它"
                                              : "";
  return std::unexpected(console.failed("验证失败：" + models.error().message + hint, models.error().kind));
}

std::string verifiedText(const Access& access, size_t models, const Console& console) {
  return console.painter.paint("密钥验证通过", Tint::Green) + "（" + maskAddress(access.base) + "，密钥 " +
         maskKey(access.key) + "），模型 " + std::to_string(models) + " 个";
}

int runModels(const CliArgs& args, const Access& access, const Console& console) {
  const auto models = verifyKey(access, console);
  if (!models) return models.error();
  if (!console.printedJSON(args, encodeReply(*models))) printCatalog(models->Catalog, access, console);
  return 0;
}

int runApply(const CliArgs& args, const Access& access, const Console& console) {
  const auto models = verifyKey(access, console);
  if (!models) return models.error();
  const auto& catalog = models->Catalog;
  applyRequest request = wholeCatalogRequest(access.base, access.key, catalog, args.dryRun);
  request.Items = itemsOf(args, request.Models);
  if (request.Items.empty()) return console.failed("本机没有已安装的客户端，没有可写入的", ErrorKind::BadRequest);
  const std::string count = std::to_string(request.Items.size());
  console.progress(args.dryRun ? "正在生成 " + count + " 个客户端的改动预览…" : "开始写入 " + count + " 个客户端…");
  const auto result = applyItemsWith(request, catalog);
  if (!result)
    return console.failed((args.dryRun ? "预览失败：" : "写入失败：") + maskKeyIn(result.error().message, access.key) +
                              (args.model.empty() ? "" : "（--model " + maskKeyLikeWords(args.model) + "）"),
                          result.error().kind);
  console.printedJSON(args, encodeReply(*result));
  return report(args, request.Items, *result, access, console);
}

}  // namespace velto
