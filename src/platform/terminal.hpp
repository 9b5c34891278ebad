#pragma once
// The console the program runs in: its arguments, whether a standard stream
// is a terminal, and reading a line without echo.
#include <string>
#include <vector>

namespace velto {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> commandArguments(int argc, char** argv);

// Makes the console show and read UTF-8 (a no-op where it always does).
void useUtf8Console();

// Whether the standard stream (0, 1 or 2) is a terminal.
bool isTerminal(int fd);

// One line from standard input (a terminal) with the echo of what is typed
// turned off meanwhile; without its line end.
std::string readLineWithoutEcho();

}  // namespace velto
