#pragma once
// The command line: one subcommand over the same operations as the local API.
#include <string>
#include <vector>

namespace velto {

// The arguments after the program name, a subcommand first; gives the exit status.
int runCli(const std::vector<std::string>& args);

}  // namespace velto
