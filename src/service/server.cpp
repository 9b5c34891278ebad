#include "service/server.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "service/handlers.hpp"
#include "service/lifetime.hpp"
#include "service/reply.hpp"

namespace velto {

void Mux::dispatch(const httplib::Request& req, httplib::Response& res) const {
  auto it = routes.find(req.path);
  if (it == routes.end()) it = routes.find("/");
  it->second(req, res);
}

Mux newMux() {
  Mux mux;
  mux.routes = {
      {"/", handlePage},
      {"/api/scan", handleScan},
      {"/api/models", handleModels},
      {"/api/apply", handleApply},
      {"/api/check", handleCheck},
      {"/api/restore", handleRestore},
      {"/api/backups", handleBackups},
      {"/api/win/mode", handleWinMode},
      {"/api/win/action", handleWinAction},
      {"/api/clipboard", handleClipboard},
      {"/api/settings", handleSettings},
      {"/api/ping", handlePing},
      {"/api/bye", handleBye},
  };
  return mux;
}

void handlePage(const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/") {
    writeError(res, 404, "404 page not found");
    return;
  }
  res.status = 200;
  const auto page = pageHTML();
  res.set_content(page.data(), page.size(), "text/html; charset=utf-8");
}

bool allowedRequest(const httplib::Request& req, int port) {
  const std::string suffix = ":" + std::to_string(port);
  const std::string host = req.get_header_value("Host");
  if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) return false;
  if (!req.has_header("Origin")) return true;
  const std::string origin = req.get_header_value("Origin");
  return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

Result<std::string> startServer(long long port) {
  if (port < 0 || port > 65535) return fail("listen tcp: address " + std::to_string(port) + ": invalid port");
  // Never destroyed: the program serves until it exits.
  auto* server = new httplib::Server;
  // The library's default adds SO_REUSEPORT, which would let a second copy of
  // the program share the port and receive half of the page's requests.
  server->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  errno = 0;
  int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                        : (server->bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (bound <= 0) {
    const int err = errno;
    delete server;
    return fail("listen tcp 127.0.0.1:" + std::to_string(port) + ": " +
                (err ? std::strerror(err) : "bind failed"));
  }
  server->set_read_timeout(10, 0);
  server->set_pre_routing_handler([bound](const httplib::Request& req, httplib::Response& res) {
    if (allowedRequest(req, bound)) return httplib::Server::HandlerResponse::Unhandled;
    writeError(res, 403, "拒绝访问：只接受本机界面页面发来的请求");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto mux = std::make_shared<Mux>(newMux());
  auto dispatch = [mux](const httplib::Request& req, httplib::Response& res) { mux->dispatch(req, res); };
  server->Get(".*", dispatch);
  server->Post(".*", dispatch);
  server->Put(".*", dispatch);
  server->Patch(".*", dispatch);
  server->Delete(".*", dispatch);
  server->Options(".*", dispatch);
  std::thread([server] {
    if (!server->listen_after_bind()) std::cerr << "服务异常： 监听中断" << std::endl;
  }).detach();
  return "http://127.0.0.1:" + std::to_string(bound) + "/";
}

}  // namespace velto
