#include "cli/run.hpp"

#include <optional>

#include "app/limits.hpp"
#include "app/operations.hpp"
#include "catalogue/params.hpp"
#include "cli/build_info.hpp"
#include "cli/console.hpp"
#include "clients/locate.hpp"
#include "formats/mask.hpp"
#include "formats/text.hpp"
#include "platform/env.hpp"
#include "platform/terminal.hpp"

namespace velto {

namespace {

// Standard input up to one byte past the key limit (enough to tell that it
// is too long); from a terminal, one line typed without echo.
std::string readKeyInput() {
  if (!isTerminal(0)) {
    std::string text(kMaxKeyBytes + 1, '\0');
    std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::cin.gcount()));
    return text;
  }
  std::cerr << "请输入密钥（不回显），回车结束：" << std::flush;
  std::string line = readLineWithoutEcho();
  std::cerr << std::endl;
  return line;
}

int usageFailure(const std::string& message) {
  std::cerr << usageErrorText(message);
  return 2;
}

// The key from standard input (--key-stdin), else VELTO_KEY; login asks for
// it on a terminal, the others fall back to the remembered key.
std::string givenKey(const CliArgs& a, std::string& problem) {
  if (a.keyStdin) {
    std::string key = trimSpace(readKeyInput());
    if (key.empty()) problem = "--key-stdin 指定从标准输入读密钥，但标准输入是空的";
    else if (key.size() > kMaxKeyBytes) problem = "标准输入里的内容超过 4 KiB，不像是密钥（--key-stdin 只读一个密钥）";
    return key;
  }
  std::string key = trimSpace(getEnv("VELTO_KEY"));
  if (key.empty() && a.command == "login" && isTerminal(0)) key = trimSpace(readKeyInput());
  return key;
}

bool hasScheme(const std::string& base) {
  const std::string lower = asciiLower(base);
  for (std::string_view scheme : {"http://", "https://"})
    if (lower.starts_with(scheme) && lower.size() > scheme.size()) return true;
  return false;
}

std::string addressProblem(const Access& access, bool given) {
  if (access.base.empty()) return "缺中转站地址：请用 --base 给出";
  if (hasScheme(access.base)) return "";
  const std::string shown = maskAddress(access.base);
  if (given) return "地址要以 http:// 或 https:// 开头：" + shown;
  return "记住的地址 " + shown + " 不以 http:// 或 https:// 开头：请用 --base 给出，或用 velto-onboard login --base 地址 重新记住";
}

// The key as givenKey finds it, else the remembered one; the address from
// --base, else the remembered one, else the built-in default. Both are
// checked before anything is sent. The remembered settings are read only when needed.
std::optional<Access> resolveAccess(const CliArgs& a, std::string& problem) {
  Access access;
  access.key = givenKey(a, problem);
  if (!problem.empty()) return std::nullopt;
  if (a.base) access.base = trimBase(*a.base);
  const bool login = a.command == "login";
  if ((access.key.empty() && !login) || !a.base) {
    const auto saved = rememberedSettings();
    if (access.key.empty() && !login) access.key = saved.Key;
    if (!a.base) access.base = trimBase(saved.Base.empty() ? kBuiltInBase : saved.Base);
    access.defaultBase = !a.base && saved.Base.empty();
  }
  if (access.key.empty())
    problem = login ? "没有密钥：请用 --key-stdin 从标准输入或用环境变量 VELTO_KEY 给出"
                    : "没有密钥：请用环境变量 VELTO_KEY 或 --key-stdin 从标准输入给出（或先用 velto-onboard login 记住它）";
  else if (auto tooLong = overLongBaseOrKey(access.base, access.key))
    problem = tooLong->message;
  else
    problem = addressProblem(access, a.base.has_value());
  if (!problem.empty()) return std::nullopt;
  return access;
}

int runWithAccess(const CliArgs& args, const Console& console) {
  std::string problem;
  auto access = resolveAccess(args, problem);
  if (!access) return usageFailure(problem);
  if (args.command == "login") return runLogin(args, *access, console);
  if (args.command == "sync") return runSync(args, *access, console);
  return args.command == "models" ? runModels(args, *access, console) : runApply(args, *access, console);
}

int dispatch(const CliArgs& args, const Console& console) {
  if (args.command == "scan") return runScan(args, console);
  if (args.command == "backups") return runBackups(args, console);
  if (args.command == "check") return runCheck(args, console);
  if (args.command == "undo" || args.command == "redo") return runRestore(args, console);
  if (args.command == "detach") return runDetach(args, console);
  if (args.command == "logout") return runLogout(args, console);
  return runWithAccess(args, console);
}

}  // namespace

int runCli(const std::vector<std::string>& args) {
  auto parsed = parseCli(args);
  if (parsed.exitCode >= 0) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.output;
    return parsed.exitCode;
  }
  for (const auto& id : parsed.args.clients)
    if (!isClientID(id)) return usageFailure("未知客户端：" + id + "（velto-onboard scan 列出全部客户端）");
  knownEfforts();
  const Console console{std::cout, std::cerr, Painter{colourWanted(1)}};
  if (homeDir().empty()) return console.failed(kNoHome, ErrorKind::LocalFailure);
  return dispatch(parsed.args, console);
}

}  // namespace velto
