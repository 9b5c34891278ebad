#pragma once
// Where a subcommand writes: results to standard output, progress and
// failures to standard error.
#include <expected>
#include <iostream>
#include <string>

#include "app/records.hpp"
#include "app/result.hpp"
#include "cli/args.hpp"
#include "cli/table.hpp"

namespace velto {

// The exit status of a run that an operation's failure of this kind ended.
int exitCodeOf(ErrorKind kind);

struct Console {
  std::ostream& out;
  std::ostream& err;
  Painter painter;  // for standard output

  void progress(const std::string& text) const { err << text << std::endl; }
  // The failure on standard error; gives the exit status for its kind.
  int failed(const std::string& text, ErrorKind kind) const;
  // The reply's JSON line when --json was asked for; true when it was printed.
  bool printedJSON(const CliArgs& args, const std::string& json) const;
};

// Relay address and key for the subcommands that talk to the relay.
struct Access {
  std::string base, key;
  bool defaultBase = false;  // no address given or remembered: the built-in one
};

// Verifies the key by fetching the catalogue, with progress on standard error.
// A failure is printed, key masked, naming the built-in address when that is
// what was tried; it gives the exit status.
std::expected<modelsResult, int> verifyKey(const Access& access, const Console& console);
// "密钥验证通过（地址，密钥 sk-…abcd），模型 N 个", address and key masked.
std::string verifiedText(const Access& access, size_t models, const Console& console);

int runScan(const CliArgs& args, const Console& console);
int runModels(const CliArgs& args, const Access& access, const Console& console);
int runApply(const CliArgs& args, const Access& access, const Console& console);
int runRestore(const CliArgs& args, const Console& console);
int runDetach(const CliArgs& args, const Console& console);
int runBackups(const CliArgs& args, const Console& console);
int runCheck(const CliArgs& args, const Console& console);
int runSync(const CliArgs& args, const Access& access, const Console& console);
int runLogin(const CliArgs& args, const Access& access, const Console& console);
int runLogout(const CliArgs& args, const Console& console);

// A unified diff, its lines coloured by kind.
void printDiff(const std::string& diff, const Console& console);

// "CODEX_HOME（~/.bashrc 第 3 行）、ANTHROPIC_BASE_URL（环境变量）".
std::string overridesText(const std::vector<foundOverride>& found);
// A client's warnings, then its notes marked "注：", a line each after its id.
void printRemarks(const std::string& id, const std::vector<std::string>& warnings,
                  const std::vector<std::string>& notes, const Console& console);

// A stored time stamp ("2026-12-15T13:42:02+08:00") as "2026-12-15 13:42".
std::string shortTime(const std::string& stamp);

}  // namespace velto
