#pragma once
// The command line's subcommands and their options.
#include <optional>
#include <string>
#include <vector>

namespace velto {

struct CliArgs {
  std::string command;               // "scan", "models", "apply", "undo", "redo", "detach", "backups", "check", "sync", "login", "logout"
  std::vector<std::string> clients;  // client ids, as given
  std::string model;                 // --model
  std::optional<std::string> base;   // --base
  bool dryRun = false;
  bool checkOnly = false;  // sync --check: compare only, exit 3 when something is stale
  bool allInstalled = false;
  bool allManaged = false;  // detach --all-managed
  bool keyStdin = false;
  bool json = false;
  bool original = false;  // undo --original
};

struct CliParse {
  CliArgs args;
  int exitCode = -1;   // -1: run the command; otherwise exit with this status
  std::string output;  // help for stdout, or the error and the hint at help for stderr
};

inline constexpr const char* kHelpHint = "velto-onboard help 查看用法";

// A usage error as the command line prints it: the message, then kHelpHint.
std::string usageErrorText(const std::string& message);

// Whether the program's first argument names a subcommand (or help / version).
bool isSubcommand(const std::string& first);
std::string cliUsage();
std::string versionText();

// The arguments for the command line, the first word first, when the
// program's arguments hold a word besides options and their values
// (`--json scan`, `-serve scna`: a word that names no subcommand is refused
// there); also when they give a key, so that it is refused with the ways to
// pass it instead. Nothing when they are only options, the page's.
std::optional<std::vector<std::string>> cliArguments(const std::vector<std::string>& args);

// Parses the arguments after the program name, the subcommand first. Options
// may come before, between and after the client names: --name, -name,
// --name=value, --name value; "--" ends them.
CliParse parseCli(const std::vector<std::string>& args);

}  // namespace velto
