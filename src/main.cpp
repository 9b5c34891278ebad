#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iostream>

#include "catalogue/params.hpp"
#include "cli/args.hpp"
#include "cli/options.hpp"
#include "cli/run.hpp"
#include "clients/locate.hpp"
#include "platform/terminal.hpp"
#include "store/store.hpp"
#include "window_mode.hpp"

namespace {

using namespace velto;

// A small service that idles for hours between a few requests: one arena for
// every thread (an apply builds the next client on a second thread, which
// then reuses what the write before it freed instead of growing a heap of its
// own), and memory freed after a large request (a catalogue, an apply) goes
// back to the system instead of staying mapped.
void tuneAllocator() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // fixed, so large blocks are always unmapped when freed
#endif
}

}  // namespace

int main(int argc, char** argv) {
  tuneAllocator();
  useUtf8Console();
  const std::vector<std::string> args = commandArguments(argc, argv);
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
  if (homeDir().empty()) {
    std::cerr << "起服务失败： " << kNoHome << std::endl;
    return 1;
  }
  knownEfforts();  // filled before any request can read it
  sweepDataDir();
  return runWindowMode(outcome.options);
}
