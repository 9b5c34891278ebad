#pragma once
// The local API served from this process on a free loopback port, with the
// relay stand-in answering a catalogue and a temporary home; for the tests
// that drive the service through real HTTP requests.
#include <httplib.h>

#include <string>

#include "service/server.hpp"
#include "support/relay_stub.hpp"
#include "support/temp_home.hpp"

namespace velto::testing {

struct LocalApi {
  TempHome home;
  RelayStub relay;
  int port = 0;

  explicit LocalApi(const std::string& catalog) {
    relay.respond(200, catalog);
    auto address = startServer(0);
    port = std::stoi(address->substr(std::string("http://127.0.0.1:").size()));
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c;
  }
  httplib::Result post(const std::string& path, const std::string& body) const {
    return client().Post(path, body, "application/json");
  }
  httplib::Result get(const std::string& path) const { return client().Get(path); }
};

}  // namespace velto::testing
