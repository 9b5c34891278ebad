#pragma once
// Runs the real binary for end-to-end tests.
#include <sys/types.h>

#include <string>
#include <vector>

namespace velto::testing {

struct Finished {
  int exitCode = -1;
  std::string out, err;
};

// Runs to its end (killed after timeoutSeconds) and gives its exit code and output.
Finished runToEnd(const std::vector<std::string>& argv, int timeoutSeconds = 20);
// The same with this text on its standard input (otherwise /dev/null).
Finished runWithInput(const std::vector<std::string>& argv, const std::string& input, int timeoutSeconds = 20);
// The same with standard output on a pseudo-terminal (standard error still a pipe).
Finished runInTerminal(const std::vector<std::string>& argv, int timeoutSeconds = 20);

// Started in the background; killed when destroyed.
class Running {
 public:
  explicit Running(const std::vector<std::string>& argv);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // The next line of standard output (without "\n"), or "" after timeoutSeconds / at the end.
  std::string readLine(int timeoutSeconds = 20);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace velto::testing
