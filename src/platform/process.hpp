#pragma once
// Starting external programs without a shell: arguments are passed as they are.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace velto {

// Starts the program (argv[0] is looked up on PATH when it has no slash) and
// does not wait for it. Standard output and error are the program's own.
Status startDetached(const std::vector<std::string>& argv);

// Runs the program to its end, feeding `input` to its standard input; gives
// its standard output. A start failure or a non-zero exit is an error.
Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace velto
