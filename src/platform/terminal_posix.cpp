#include "platform/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace velto {

std::vector<std::string> commandArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void useUtf8Console() {}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::string readLineWithoutEcho() {
  termios saved{};
  const bool quiet = ::tcgetattr(0, &saved) == 0;
  if (quiet) {
    termios noEcho = saved;
    noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSAFLUSH, &noEcho);
  }
  std::string line;
  std::getline(std::cin, line);
  if (quiet) ::tcsetattr(0, TCSAFLUSH, &saved);
  return line;
}

}  // namespace velto
