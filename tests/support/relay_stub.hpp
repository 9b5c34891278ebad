#pragma once
// A stand-in for the relay: a real HTTP server on 127.0.0.1 (a free port) that
// answers every GET and POST with the reply the test configured and records
// what it saw.
//
//   RelayStub relay;
//   relay.respond(200, R"({"data":[{"id":"m"}]})");
//   fetchModels(relay.base(), "sk-test");
//   EXPECT_EQ(relay.lastAuthorization(), "Bearer sk-test");
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velto::testing {

using StubHeaders = std::vector<std::pair<std::string, std::string>>;

class RelayStub {
 public:
  RelayStub();
  ~RelayStub();
  RelayStub(const RelayStub&) = delete;
  RelayStub& operator=(const RelayStub&) = delete;

  // The reply for every path without a route of its own (default: 200 with a
  // one-model catalogue).
  void respond(int status, std::string body, StubHeaders headers = {});
  // The reply for one exact path, e.g. "/v1/models" or a redirect target.
  void route(const std::string& path, int status, std::string body, StubHeaders headers = {});
  // Waits this long before answering (cut short when the stub shuts down).
  void delay(std::chrono::milliseconds wait);
  // Sends the status, a Content-Length one byte longer than head, then head,
  // and then nothing more until the stub shuts down.
  void respondThenStall(int status, std::string head);

  std::string base() const;  // "http://127.0.0.1:<port>"
  int port() const;
  std::string lastAuthorization() const;  // of the latest request
  std::string lastPath() const;
  std::string lastMethod() const;
  std::string lastHeader(const std::string& name) const;  // "" when absent
  std::string lastBody() const;
  int requestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port that was free a moment ago and has nobody listening now.
int closedPort();

}  // namespace velto::testing
