#pragma once
// A process of its own that takes the write lock of the data directory, leaves
// a temporary file there as a write killed halfway does, and waits to be
// killed. For the tests of two writers: a second process, not a thread.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "store/store.hpp"

namespace velto::testing {

class LockHolder {
 public:
  // The temporary file the holder leaves.
  static std::string leftover() { return dataDir() + "/state.json.velto-tmp-Ab12Cd"; }

  LockHolder() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      auto lock = lockWrites();
      std::ofstream(leftover()) << "half";
      (void)!::write(ready[1], lock ? "1" : "0", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    held_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
  }
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace velto::testing
