#include "window_mode.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/browser.hpp"
#include "service/lifetime.hpp"
#include "service/server.hpp"

namespace velto {
namespace {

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
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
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

int runWindowMode(const Options& options) {
  if (options.serve) runServer(options.port, options.noBrowser);
  runGUI();
  std::fflush(stdout);
  // Open connections are dropped with the process; serving threads are never joined.
  std::_Exit(0);
}

}  // namespace velto
