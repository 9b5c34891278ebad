#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iostream>
#include <thread>
#include <unistd.h>

#include "catalogue/params.hpp"
#include "cli/args.hpp"
#include "cli/options.hpp"
#include "cli/run.hpp"
#include "platform/browser.hpp"
#include "service/lifetime.hpp"
#include "service/server.hpp"
#include "store/store.hpp"

namespace {

using namespace velto;

// A small service that idles for hours between a few requests: two arenas
// instead of one per core and thread, and memory freed after a large request
// (a catalogue, an apply) goes back to the system instead of staying mapped.
void tuneAllocator() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // fixed, so large blocks are always unmapped when freed
#endif
}

std::string startOrExit(long long port) {
  auto address = startServer(port);
  if (!address) {
    std::cerr << "起服务失败： " << address.error().message << std::endl;
    std::exit(1);
  }
  return *address;
}

[[noreturn]] void runServer(long long port, bool noBrowser) {
  const std::string address = startOrExit(port);
  std::cout << "velto-onboard // 中转站接入导入器（网页模式）\n"
            << "界面地址： " << address << "\n"
            << "保持本窗口开启；用完直接关窗口或 Ctrl+C 退出。" << std::endl;
  if (!noBrowser) openURL(address);
  for (;;) pause();
}

void runGUI() {
  const std::string address = startOrExit(0);
  std::cout << "velto-onboard // 中转站接入导入器\n"
            << "界面地址： " << address << "\n"
            << "界面窗口关掉后本程序会自动退出；也可以直接把上面的地址贴进任意浏览器。" << std::endl;
  openURL(address);
  waitForPageGone(pageStamps(), systemWatchClock());
}

}  // namespace

int main(int argc, char** argv) {
  tuneAllocator();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && isSubcommand(args[0])) return runCli(args);
  if (auto cli = cliArguments(args)) return runCli(*cli);
  auto outcome = parseOptions(args);
  if (outcome.exitCode == 0) {
    std::cout << outcome.output;
    return 0;
  }
  if (outcome.exitCode > 0) {
    std::cerr << outcome.output;
    return outcome.exitCode;
  }
  knownEfforts();  // filled before any request can read it
  sweepDataDir();
  if (outcome.options.serve) runServer(outcome.options.port, outcome.options.noBrowser);
  runGUI();
  std::fflush(stdout);
  // Open connections are dropped with the process; serving threads are never joined.
  std::_Exit(0);
}
