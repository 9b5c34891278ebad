#include "support/relay_stub.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velto::testing {

struct Reply {
  int status = 200;
  std::string body = R"({"data":[{"id":"stub-model"}]})";
  StubHeaders headers;
  bool stall = false;
};

struct RelayStub::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  Reply fallback;
  std::map<std::string, Reply> routes;
  std::chrono::milliseconds wait{0};
  std::string authorization;
  std::string path;
  std::string method;
  std::string body;
  httplib::Headers headers;
  int requests = 0;

  // Sleeps up to `d`; false when the stub is shutting down.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, d, [&] { return stopping; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    std::chrono::milliseconds d;
    {
      std::lock_guard lock(mutex);
      ++requests;
      authorization = req.get_header_value("Authorization");
      path = req.path;
      method = req.method;
      body = req.body;
      headers = req.headers;
      auto it = routes.find(req.path);
      reply = it == routes.end() ? fallback : it->second;
      d = wait;
    }
    if (d.count() > 0 && !pause(d)) return;
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.stall) {
      res.set_content(reply.body, "application/json");
      return;
    }
    std::string head = reply.body;
    res.set_content_provider(head.size() + 1, "application/json",
                             [this, head](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(head.data(), head.size());
                               pause(std::chrono::hours(1));
                               return false;
                             });
  }
};

RelayStub::RelayStub() : impl_(std::make_unique<Impl>()) {
  impl_->server.set_keep_alive_timeout(1);
  auto serve = [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res); };
  impl_->server.Get(".*", serve);
  impl_->server.Post(".*", serve);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so a quick teardown must wait for it.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RelayStub::~RelayStub() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

void RelayStub::respond(int status, std::string body, StubHeaders headers) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = Reply{status, std::move(body), std::move(headers), false};
}

void RelayStub::route(const std::string& path, int status, std::string body, StubHeaders headers) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = Reply{status, std::move(body), std::move(headers), false};
}

void RelayStub::delay(std::chrono::milliseconds wait) {
  std::lock_guard lock(impl_->mutex);
  impl_->wait = wait;
}

void RelayStub::respondThenStall(int status, std::string head) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = Reply{status, std::move(head), {}, true};
}

std::string RelayStub::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int RelayStub::port() const { return impl_->port; }

std::string RelayStub::lastAuthorization() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->authorization;
}

std::string RelayStub::lastPath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->path;
}

std::string RelayStub::lastMethod() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->method;
}

std::string RelayStub::lastHeader(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->headers.find(name);
  return it == impl_->headers.end() ? "" : it->second;
}

std::string RelayStub::lastBody() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->body;
}

int RelayStub::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace velto::testing
