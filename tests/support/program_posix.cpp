#include "support/program.hpp"

#include <fcntl.h>
#include <poll.h>
#ifdef __APPLE__
#include <util.h>  // openpty
#else
#include <pty.h>
#endif
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace velto::testing {

namespace {

// How the child's standard input and output are connected besides the pipes.
struct Wiring {
  const std::string* input = nullptr;  // written to a pipe on standard input
  bool terminal = false;               // standard output on a pseudo-terminal
};

bool openPipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// The write end of a pipe that already holds the whole input (small texts only).
int inputPipe(const std::string& input) {
  int in[2];
  if (!openPipe(in)) return -1;
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
  close(in[1]);
  return in[0];
}

pid_t spawnWithPipes(const std::vector<std::string>& argv, int* outFd, int* errFd, Wiring wiring = {}) {
  int out[2], err[2];
  if (!openPipe(err)) return -1;
  if (wiring.terminal) {
    if (openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) return -1;
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    fcntl(out[1], F_SETFD, FD_CLOEXEC);
  } else if (!openPipe(out)) {
    return -1;
  }
  const int in = wiring.input ? inputPipe(*wiring.input) : -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (in >= 0) close(in);
  close(out[1]);
  close(err[1]);
  *outFd = out[0];
  *errFd = err[0];
  return pid;
}

Finished collect(pid_t pid, int out, int err, int timeoutSeconds) {
  Finished f;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);  // a terminal ends with EIO once the child is gone
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? f.out : f.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  if (open > 0) kill(pid, SIGKILL);
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return f;
}

}  // namespace

Finished runToEnd(const std::vector<std::string>& argv, int timeoutSeconds) {
  int out, err;
  const pid_t pid = spawnWithPipes(argv, &out, &err);
  return collect(pid, out, err, timeoutSeconds);
}

Finished runWithInput(const std::vector<std::string>& argv, const std::string& input, int timeoutSeconds) {
  int out, err;
  const pid_t pid = spawnWithPipes(argv, &out, &err, {&input, false});
  return collect(pid, out, err, timeoutSeconds);
}

Finished runInTerminal(const std::vector<std::string>& argv, int timeoutSeconds) {
  int out, err;
  const pid_t pid = spawnWithPipes(argv, &out, &err, {nullptr, true});
  return collect(pid, out, err, timeoutSeconds);
}

Running::Running(const std::vector<std::string>& argv) {
  int err;
  pid_ = spawnWithPipes(argv, &out_, &err);
  close(err);
}

Running::~Running() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

std::string Running::readLine(int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  auto pos = buffer_.find('\n');
  if (pos == std::string::npos) return {};
  std::string line = buffer_.substr(0, pos);
  buffer_.erase(0, pos + 1);
  return line;
}

}  // namespace velto::testing
