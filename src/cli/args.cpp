#include "cli/args.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "cli/build_info.hpp"
#include "cli/options.hpp"
#include "formats/mask.hpp"
#include "formats/text.hpp"

namespace velto {

namespace {

enum class Accepts { Flag, Value };

struct OptionSpec {
  std::string name;
  Accepts accepts;
};

// In the order that the usage lists them.
const std::vector<std::string> kCommandList = {"scan",  "models",  "apply", "undo", "redo",  "detach",
                                                "backups", "check", "sync", "login", "logout"};
const std::set<std::string> kCommands(kCommandList.begin(), kCommandList.end());

// Names under which a key might be offered as an option.
const std::set<std::string> kKeyOptionNames = {"key", "api-key", "api_key", "apikey", "token"};

// Besides --json and --help, which every subcommand takes.
std::vector<OptionSpec> optionsOf(const std::string& command) {
  if (command == "models" || command == "login") return {{"base", Accepts::Value}, {"key-stdin", Accepts::Flag}};
  if (command == "apply")
    return {{"base", Accepts::Value}, {"key-stdin", Accepts::Flag}, {"model", Accepts::Value},
            {"dry-run", Accepts::Flag}, {"all-installed", Accepts::Flag}};
  if (command == "sync")
    return {{"base", Accepts::Value}, {"key-stdin", Accepts::Flag}, {"dry-run", Accepts::Flag}, {"check", Accepts::Flag}};
  if (command == "undo") return {{"original", Accepts::Flag}};
  if (command == "detach") return {{"dry-run", Accepts::Flag}, {"all-managed", Accepts::Flag}};
  return {};
}

CliParse usageError(const std::string& message) { return {{}, 2, usageErrorText(message)}; }

// A key on the command line would show in the process list and the shell history.
CliParse keyRefused() {
  return usageError(
      "不接受在命令行上直接给出密钥（会出现在进程列表和命令历史里）。\n"
      "请用环境变量 VELTO_KEY 传入，或加 --key-stdin 从标准输入读入，或用 velto-onboard login 记住它，例如：\n"
      "  VELTO_KEY=sk-… velto-onboard models\n"
      "  velto-onboard models --key-stdin < key.txt");
}

CliParse unknownCommand(const std::string& word) {
  if (looksLikeKey(word)) return keyRefused();
  std::string list;
  for (const auto& c : kCommandList) list += c + "、";
  return usageError("未知子命令 " + word + "\n子命令：" + list + "help");
}

// An option's name however it was written: "---key=…", "--key:…" and "-Key" all name "key".
std::string looseName(const std::string& arg) {
  const size_t start = std::min(arg.find_first_not_of('-'), arg.size());
  size_t end = start;
  while (end < arg.size() && (std::isalnum(static_cast<unsigned char>(arg[end])) || arg[end] == '-' || arg[end] == '_'))
    ++end;
  return asciiLower(arg.substr(start, end - start));
}

bool setFlag(CliArgs& a, const std::string& name, bool on) {
  if (name == "json") a.json = on;
  else if (name == "dry-run") a.dryRun = on;
  else if (name == "all-installed") a.allInstalled = on;
  else if (name == "all-managed") a.allManaged = on;
  else if (name == "check") a.checkOnly = on;
  else if (name == "key-stdin") a.keyStdin = on;
  else if (name == "original") a.original = on;
  else return false;
  return true;
}

void setValue(CliArgs& a, const std::string& name, const std::string& value) {
  if (name == "base") a.base = value;
  else if (name == "model") a.model = value;
}

std::optional<Accepts> accepted(const std::string& command, const std::string& name) {
  if (name == "json") return Accepts::Flag;
  for (const auto& spec : optionsOf(command))
    if (spec.name == name) return spec.accepts;
  return std::nullopt;
}

bool isKeyOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && kKeyOptionNames.contains(looseName(arg));
}

// The subcommand first, then every other argument in its order.
std::vector<std::string> wordFirst(const std::vector<std::string>& args, size_t word) {
  std::vector<std::string> out{args[word]};
  for (size_t i = 0; i < args.size(); ++i)
    if (i != word) out.push_back(args[i]);
  return out;
}

// Options of the command line and of the page that take the next argument as their value.
bool takesNextArgument(const std::string& arg) {
  const std::string name = splitOption(arg).name;
  return (name == "base" || name == "model" || name == "port") && arg.find('=') == std::string::npos;
}

CliParse checkCount(CliParse parsed) {
  const CliArgs& a = parsed.args;
  const size_t n = a.clients.size();
  const bool noClients = a.command == "scan" || a.command == "models" || a.command == "login" ||
                         a.command == "logout" || a.command == "sync";
  if (noClients && n > 0) return usageError(a.command + " 不带客户端名：" + a.clients.front());
  if (a.command == "apply" && n == 0 && !a.allInstalled) return usageError("apply 要写哪些客户端？给出名字，或加 --all-installed");
  if (a.command == "detach" && n == 0 && !a.allManaged)
    return usageError("detach 要移除哪些客户端？给出名字，或加 --all-managed");
  const bool manyClients = a.command == "apply" || a.command == "detach";
  if (!noClients && !manyClients && n != 1)
    return usageError(a.command + " 要且只要一个客户端名");
  return parsed;
}

}  // namespace

bool isSubcommand(const std::string& first) {
  return kCommands.contains(first) || first == "help" || first == "-version" || first == "--version";
}

std::string versionText() { return std::string("velto-onboard ") + kVersion + "\n"; }

std::string cliUsage() {
  return "用法：velto-onboard 子命令 [客户端…] [选项]\n"
         "  scan                    列出本机的客户端：是否安装、是否已接入中转站、最近写入、覆盖变量\n"
         "  models                  验证密钥并列出中转站的模型（上下文、输出上限、倍率）\n"
         "  apply 客户端…           把这些客户端接入中转站（先备份）\n"
         "      --model 模型        主模型，缺省与网页界面的选择相同\n"
         "      --dry-run           只显示将要改动的内容（密钥已遮住），不写任何文件\n"
         "      --all-installed     写入本机已安装的全部客户端\n"
         "  undo 客户端             撤销最近一次写入，回到写入之前的状态\n"
         "      --original          回到本工具第一次写入之前的样子（最初的备份）\n"
         "  redo 客户端             恢复成本工具最近写入的配置\n"
         "  detach 客户端…          从这些客户端移除中转站配置，找回接入前的设置，其余设置不动（先备份）\n"
         "      --all-managed       移除全部已托管的客户端\n"
         "      --dry-run           只显示将要改动的内容（密钥已遮住），不写任何文件\n"
         "  backups 客户端          列出该客户端的备份\n"
         "  check 客户端            用客户端自己的配置向中转站发一个最小请求\n"
         "  sync                    把已托管的客户端与中转站现在的清单、地址和密钥比对，更新需要更新的（先备份）\n"
         "      --dry-run           只列出需更新的客户端和改动（密钥已遮住），不写任何文件\n"
         "      --check             不写任何文件；有需更新的客户端时退出状态为 3，都已同步时为 0，出错为 1\n"
         "  login                   验证密钥，记住地址和密钥（与网页界面相同，密钥进系统钥匙串）\n"
         "  logout                  忘掉记住的地址和密钥\n"
         "  help                    显示本说明\n"
         "通用选项：\n"
         "  --json                  输出与本机接口相同的 JSON，便于脚本处理\n"
         "  --base 地址             中转站地址，以 http:// 或 https:// 开头，末尾的 /v1 会去掉（缺省用记住的地址）\n"
         "  --key-stdin             从标准输入读入密钥\n"
         "密钥缺省用记住的密钥；环境变量 VELTO_KEY 优先于它。不接受 --key。\n"
         "login 的密钥来自 --key-stdin 或 VELTO_KEY，都没有时在终端上询问。\n"
         "-version 显示版本；不带子命令时起本地网页界面（-serve、-port、-no-browser，见 -help）。\n";
}

std::string usageErrorText(const std::string& message) { return message + "\n" + kHelpHint + "\n"; }

std::optional<std::vector<std::string>> cliArguments(const std::vector<std::string>& args) {
  if (std::ranges::any_of(args, isKeyOption)) return args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return i + 1 < args.size() ? std::optional(wordFirst(args, i + 1)) : std::nullopt;
    if (arg.size() < 2 || arg[0] != '-') return wordFirst(args, i);
    if (takesNextArgument(arg)) ++i;
  }
  return std::nullopt;
}

CliParse parseCli(const std::vector<std::string>& args) {
  CliParse out;
  if (std::ranges::any_of(args, isKeyOption)) return keyRefused();
  if (args.empty() || args[0] == "help") return {{}, 0, cliUsage()};
  if (args[0] == "-version" || args[0] == "--version") return {{}, 0, versionText()};
  if (!kCommands.contains(args[0])) return unknownCommand(args[0]);
  out.args.command = args[0];
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (looksLikeKey(arg)) return keyRefused();
      out.args.clients.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    auto [name, value] = splitOption(arg);
    if (name == "h" || name == "help") return {{}, 0, cliUsage()};
    auto kind = accepted(out.args.command, name);
    if (name.empty() || !kind) return usageError(unknownOptionText(out.args.command + " 没有选项 ", arg));
    if (*kind == Accepts::Flag) {
      auto on = value ? parseBool(*value) : std::optional<bool>(true);
      if (!on) return usageError("选项 --" + name + " 的值不是布尔值：" + maskKeyLikeWords(*value));
      setFlag(out.args, name, *on);
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return usageError("选项 --" + name + " 缺少取值");
      value = args[++i];
    }
    setValue(out.args, name, *value);
  }
  return checkCount(out);
}

}  // namespace velto
