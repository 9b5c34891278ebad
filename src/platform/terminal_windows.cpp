#include "platform/terminal.hpp"

#include "platform/win32.hpp"
// After windows.h, which they need.
#include <shellapi.h>

namespace velto {

namespace {

HANDLE standardHandle(int fd) {
  switch (fd) {
    case 0: return ::GetStdHandle(STD_INPUT_HANDLE);
    case 1: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    default: return ::GetStdHandle(STD_ERROR_HANDLE);
  }
}

}  // namespace

// argv holds the arguments in the local code page; the wide command line has them all.
std::vector<std::string> commandArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

void useUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  // Colours are escape sequences, which a console shows only when asked to.
  for (int fd : {1, 2}) {
    DWORD mode = 0;
    HANDLE h = standardHandle(fd);
    if (::GetConsoleMode(h, &mode)) ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool isTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(standardHandle(fd), &mode) != 0;
}

std::string readLineWithoutEcho() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  const bool quiet = ::GetConsoleMode(in, &saved) != 0;
  if (quiet) ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  wchar_t c = 0;
  DWORD n = 0;
  while (::ReadConsoleW(in, &c, 1, &n, nullptr) && n == 1 && c != L'\n')
    if (c != L'\r') line.push_back(c);
  if (quiet) ::SetConsoleMode(in, saved);
  return narrow(line);
}

}  // namespace velto
