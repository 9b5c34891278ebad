// Times a server from its start to its first "200" answer to GET /, then
// reads its resident memory after it has been idle for a while.
//   start_timer IDLE_MS PROGRAM ARGS...     every "{port}" in ARGS becomes a free port
// Prints: "<microseconds to first answer> <VmRSS KiB after idle>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool pageAnswers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char head[16] = {};
      ssize_t n = read(fd, head, sizeof head - 1);
      ok = n >= 12 && std::string(head, 12).ends_with(" 200");
    }
  }
  close(fd);
  return ok;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int idleMs = std::stoi(argv[1]);
  const int port = freePort();
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (auto at = a.find("{port}"); at != std::string::npos) a.replace(at, 6, std::to_string(port));
    args.push_back(a);
  }
  std::vector<char*> argvChild;
  for (auto& a : args) argvChild.push_back(a.data());
  argvChild.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    execv(argvChild[0], argvChild.data());
    _exit(127);
  }
  while (!pageAnswers(port)) {
    if (waitpid(child, nullptr, WNOHANG) == child) return 1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
  const long rss = residentKiB(child);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::printf("%lld %ld\n", static_cast<long long>(micros.count()), rss);
  return 0;
}
