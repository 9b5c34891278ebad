/*
 * Builds the route table, guards every request by its Host, Sec-Fetch-Site and Origin headers, and
 * starts the loopback engine with both. startServer checks the port, makes one shared Mux and
 * hands serveLoopback a factory. Once the bound port is known, the factory yields an endpoint
 * whose admit step runs allowedRequest against that port and whose handle step dispatches through
 * the Mux. The returned address uses the port actually bound, so a port of 0 reports the free port
 * that was chosen.
 */
#include "service/server.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/env.hpp"
#include "service/handlers.hpp"
#include "service/lifetime.hpp"
#include "service/reply.hpp"
#include "service/serving.hpp"

namespace velto {

void Mux::dispatch(const HttpRequest& req, HttpResponse& res) const {
  auto it = routes.find(req.path);
  // Unmatched paths fall back to "/", which newMux always registers.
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
      {"/api/sync", handleSync},
      {"/api/check", handleCheck},
      {"/api/restore", handleRestore},
      {"/api/detach", handleDetach},
      {"/api/backups", handleBackups},
      {"/api/backups/diff", handleBackupDiff},
      {"/api/win/mode", handleWinMode},
      {"/api/win/action", handleWinAction},
      {"/api/clipboard", handleClipboard},
      {"/api/settings", handleSettings},
      {"/api/ping", handlePing},
      {"/api/bye", handleBye},
  };
  return mux;
}

void handlePage(const HttpRequest& req, HttpResponse& res) {
  // Unmatched paths also reach this handler through the fallback, so anything other than "/"
  // itself gets 404.
  if (req.path != "/") {
    writeError(res, {ErrorKind::NotFound, "404 page not found"});
    return;
  }
  res.status = 200;
  const auto page = pageHTML();
  res.setContent(std::string(page), "text/html; charset=utf-8");
}

bool allowedRequest(const HttpRequest& req, int port) {
  const std::string suffix = ":" + std::to_string(port);
  const std::string host = req.header("Host");
  if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) return false;
  // Browsers name the page that caused a request; only our own page, or the
  // user typing the address, may reach the API.
  if (req.path.starts_with("/api/") && req.hasHeader("Sec-Fetch-Site")) {
    const std::string site = req.header("Sec-Fetch-Site");
    // "none" is what a browser sends for an address the user typed.
    if (site != "same-origin" && site != "none") return false;
  }
  // A request without an Origin header, such as a plain navigation, passes once the Host has
  // matched.
  if (!req.hasHeader("Origin")) return true;
  const std::string origin = req.header("Origin");
  // The Origin must use http and the same host names and port as the Host check.
  return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

namespace {

// Test hook: the end-to-end tests shorten the request deadline and shrink the
// connection table through these variables, read once at start.
ConnectionLimits limitsFromEnvironment() {
  ConnectionLimits limits;
  if (auto ms = getEnv("VELTO_ONBOARD_TEST_DEADLINE_MS"); !ms.empty())
    limits.requestDeadline = std::chrono::milliseconds(std::max(1LL, std::atoll(ms.c_str())));
  if (auto n = getEnv("VELTO_ONBOARD_TEST_MAX_CONNECTIONS"); !n.empty())
    limits.capacity = static_cast<size_t>(std::max(1LL, std::atoll(n.c_str())));
  return limits;
}

}  // namespace

Result<std::string> startServer(long long port) {
  // This range check comes before the narrowing cast to int further down.
  if (port < 0 || port > 65535) return fail("listen tcp: address " + std::to_string(port) + ": invalid port");
  auto mux = std::make_shared<Mux>(newMux());
  // The lambdas hold the shared Mux, so it lives as long as the endpoint that uses it.
  auto endpointFor = [mux](int bound) {
    return Endpoint{
        [bound](const HttpRequest& req, HttpResponse& res) {
          if (allowedRequest(req, bound)) return true;
          // A refused request gets 403 with this message, and its handler never runs.
          writeError(res, {ErrorKind::Refused, "拒绝访问：只接受本机界面页面发来的请求"});
          return false;
        },
        [mux](const HttpRequest& req, HttpResponse& res) { mux->dispatch(req, res); },
    };
  };
  auto bound = serveLoopback(static_cast<int>(port), endpointFor, limitsFromEnvironment());
  if (!bound) return std::unexpected(bound.error());
  return "http://127.0.0.1:" + std::to_string(*bound) + "/";
}

}  // namespace velto
