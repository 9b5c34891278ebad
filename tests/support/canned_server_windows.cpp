#include "support/canned_server.hpp"

#include <winsock2.h>

namespace velto::testing {

namespace {

// The request's head: everything up to the blank line.
std::string readHead(SOCKET client) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  return head.substr(0, head.find("\r\n\r\n"));
}

}  // namespace

CannedServer::CannedServer(std::string reply, std::chrono::milliseconds delay)
    : reply_(std::move(reply)), delay_(delay) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  listener_ = listener;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

CannedServer::~CannedServer() {
  stopping_ = true;
  if (listener_ != ~0ull) ::closesocket(static_cast<SOCKET>(listener_));
  if (thread_.joinable()) thread_.join();
}

std::string CannedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> CannedServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void CannedServer::serve() {
  while (!stopping_) {
    const SOCKET client = ::accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    const std::string head = readHead(client);
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
    }
    std::this_thread::sleep_for(delay_);
    ::send(client, reply_.data(), static_cast<int>(reply_.size()), 0);
    ::shutdown(client, SD_SEND);
    ::closesocket(client);
  }
}

}  // namespace velto::testing
