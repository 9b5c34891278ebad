#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/reasons.hpp"

extern char** environ;

namespace velto {

namespace {

std::vector<char*> cArgs(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string exitText(const std::string& program, int status) {
  if (WIFEXITED(status)) return program + " 以状态 " + std::to_string(WEXITSTATUS(status)) + " 退出";
  if (WIFSIGNALED(status)) return program + " 被信号 " + std::to_string(WTERMSIG(status)) + " 终止";
  return program + " 异常退出";
}

std::unexpected<Error> startFailure(const std::string& program, int err) {
  return fail("无法启动 " + program + "：" + (err == ENOENT ? std::string("找不到这个程序") : systemReason(err)));
}

// Children get the standard streams and nothing else: descriptors opened
// without close-on-exec (by libraries, or by a thread racing a spawn) stay here.
class ChildFiles {
 public:
  ChildFiles() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_CLOEXEC_DEFAULT);
#endif
  }
  ~ChildFiles() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  ChildFiles(const ChildFiles&) = delete;
  ChildFiles& operator=(const ChildFiles&) = delete;

  void give(int fd, int as) {
    posix_spawn_file_actions_adddup2(&actions_, fd, as);
    if (as < 3) given_[as] = true;
  }

  int spawn(pid_t* pid, const std::vector<std::string>& argv) {
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    for (int fd : {0, 1, 2})
      if (!given_[fd]) posix_spawn_file_actions_addinherit_np(&actions_, fd);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    auto args = cArgs(argv);
    return posix_spawnp(pid, args[0], &actions_, &attributes_, args.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool given_[3] = {false, false, false};
};

// pipe2 is Linux-only; macOS needs the flag set afterwards.
bool pipeCloseOnExec(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace

Status startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("没有要启动的程序");
  pid_t pid;
  int err = ChildFiles().spawn(&pid, argv);
  if (err != 0) return startFailure(argv[0], err);
  // Reap the child whenever it ends so it never lingers as a zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input) {
  if (argv.empty()) return fail("没有要启动的程序");
  int in[2], out[2];
  if (!pipeCloseOnExec(in)) return startFailure(argv[0], errno);
  if (!pipeCloseOnExec(out)) {
    const int err = errno;
    close(in[0]); close(in[1]);
    return startFailure(argv[0], err);
  }
  pid_t pid;
  int err;
  {
    ChildFiles files;
    files.give(in[0], 0);
    files.give(out[1], 1);
    err = files.spawn(&pid, argv);
  }
  close(in[0]);
  close(out[1]);
  if (err != 0) {
    close(in[1]); close(out[0]);
    return startFailure(argv[0], err);
  }
  // Feed stdin from a second thread so a program that writes before it reads cannot deadlock us.
  std::thread feeder([fd = in[1], &input] {
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  std::string output;
  char buf[65536];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  feeder.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(exitText(argv[0], status));
  return output;
}

}  // namespace velto
