#pragma once
// A loopback HTTP server that answers every request with one fixed reply,
// for the tests of the Windows HTTP client (the relay stand-in needs
// cpp-httplib, which the Windows build does not have).
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velto::testing {

class CannedServer {
 public:
  // reply: the raw bytes sent back once a request's head has arrived, after delay.
  explicit CannedServer(std::string reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::string url(const std::string& path) const;  // http://127.0.0.1:<port><path>
  std::vector<std::string> heads() const;          // the request heads received, in order

 private:
  void serve();

  std::string reply_;
  std::chrono::milliseconds delay_;
  unsigned long long listener_ = ~0ull;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace velto::testing
