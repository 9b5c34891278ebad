#include "support/raw_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "support/program.hpp"

// macOS has no MSG_NOSIGNAL; SIGPIPE is ignored instead.
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

namespace velto::testing {

int servedPort(Running& app) {
  app.readLine();
  const std::string line = app.readLine();
  app.readLine();
  const auto colon = line.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string readReply(int fd, int timeoutSeconds) { return readUntil(fd, "", timeoutSeconds); }

std::string readUntil(int fd, const std::string& marker, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string reply;
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline &&
         (marker.empty() || reply.find(marker) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply;
}

bool closedByPeer(int fd, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buf[4096];
  do {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutSeconds > 0 ? 100 : 0) <= 0) continue;
    if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string postWhileReading(int port, const std::string& head, size_t bodyBytes, bool chunked) {
  const int fd = connectLoopback(port);
  if (fd < 0 || !sendAll(fd, head)) return {};
  const std::string piece(64 * 1024, 'x');
  std::string pending;
  size_t framed = 0;
  bool ended = false;
  for (;;) {
    if (pending.empty()) {
      if (ended) break;
      const size_t n = std::min(piece.size(), bodyBytes - framed);
      framed += n;
      pending = piece.substr(0, n);
      if (chunked && n > 0) {
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", n);
        pending = size + pending + "\r\n";
      }
      if (framed == bodyBytes) {
        if (chunked) pending += "0\r\n\r\n";
        ended = true;
      }
      if (pending.empty()) break;
    }
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 10000) <= 0 || (p.revents & (POLLIN | POLLERR | POLLHUP))) break;  // a reply, or stuck
    const ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) break;
    if (n > 0) pending.erase(0, static_cast<size_t>(n));
  }
  std::string reply = readReply(fd, 30);
  close(fd);
  return reply;
}

std::string request(int port, const std::string& method, const std::string& target,
                    const std::string& extraHeaders, const std::string& body) {
  const int fd = connectLoopback(port);
  if (fd < 0) return {};
  sendAll(fd, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                  extraHeaders + "\r\n" + body);
  std::string reply = readReply(fd, 30);
  close(fd);
  return reply;
}

int statusOf(const std::string& reply) {
  if (!reply.starts_with("HTTP/1.")) return 0;
  return std::atoi(reply.c_str() + reply.find(' ') + 1);
}

std::string bodyOf(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

}  // namespace velto::testing
