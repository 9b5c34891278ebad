#include "cli/run.hpp"

#include <termios.h>
#include <unistd.h>

#include <optional>

#include "app/operations.hpp"
#include "catalogue/fetch.hpp"
#include "catalogue/params.hpp"
#include "cli/build_info.hpp"
#include "cli/console.hpp"
#include "clients/locate.hpp"
#include "formats/text.hpp"
#include "platform/env.hpp"
#include "store/settings.hpp"

namespace velto {

namespace {

// Standard input up to one byte past the key limit (enough to tell that it
// is too long); from a terminal, one line typed without echo.
std::string readKeyInput() {
  termios saved{};
  if (isatty(0) != 1 || tcgetattr(0, &saved) != 0) {
    std::string text(kMaxKeyBytes + 1, '\0');
    std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::cin.gcount()));
    return text;
  }
  std::cerr << "请输入密钥（不回显），回车结束：" << std::flush;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(0, TCSAFLUSH, &quiet);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(0, TCSAFLUSH, &saved);
  std::cerr << std::endl;
  return line;
}

int usageFailure(const std::string& message) {
  std::cerr << message << "\n" << cliUsage();
  return 2;
}

// The key from standard input (--key-stdin), else VELTO_KEY, else the
// remembered one; the address from --base, else the remembered one, else the
// built-in default. The remembered settings are read only when needed.
std::optional<Access> resolveAccess(const CliArgs& a, std::string& problem) {
  Access access;
  if (a.keyStdin) {
    access.key = trimSpace(readKeyInput());
    if (access.key.empty()) {
      problem = "--key-stdin 指定从标准输入读密钥，但标准输入是空的";
      return std::nullopt;
    }
    if (access.key.size() > kMaxKeyBytes) {
      problem = "标准输入里的内容超过 4 KiB，不像是密钥（--key-stdin 只读一个密钥）";
      return std::nullopt;
    }
  } else {
    access.key = trimSpace(getEnv("VELTO_KEY"));
  }
  if (a.base) access.base = trimBase(*a.base);
  if (access.key.empty() || !a.base) {
    const auto saved = loadSettings();
    if (access.key.empty()) access.key = saved.Key;
    if (!a.base) access.base = saved.Base.empty() ? kBuiltInBase : trimBase(saved.Base);
  }
  if (access.key.empty())
    problem = "没有密钥：请用环境变量 VELTO_KEY 或 --key-stdin 从标准输入给出（或先在网页界面里验证一次，让本工具记住）";
  else if (access.base.empty())
    problem = "缺中转站地址：请用 --base 给出";
  if (!problem.empty()) return std::nullopt;
  return access;
}

int dispatch(const CliArgs& args, const Console& console) {
  if (args.command == "scan") return runScan(args, console);
  if (args.command == "backups") return runBackups(args, console);
  if (args.command == "check") return runCheck(args, console);
  if (args.command == "undo" || args.command == "redo") return runRestore(args, console);
  std::string problem;
  auto access = resolveAccess(args, problem);
  if (!access) return usageFailure(problem);
  return args.command == "models" ? runModels(args, *access, console) : runApply(args, *access, console);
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
  if (homeDir().empty()) return console.failed(kNoHome);
  return dispatch(parsed.args, console);
}

}  // namespace velto
