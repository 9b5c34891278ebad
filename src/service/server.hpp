#pragma once
#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace velto {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Exact paths to handlers; "/" also catches every path no other entry matches.
struct Mux {
  std::map<std::string, Handler> routes;
  void dispatch(const httplib::Request& req, httplib::Response& res) const;
};

Mux newMux();
std::string_view pageHTML();  // the embedded page
void handlePage(const httplib::Request& req, httplib::Response& res);

// Refuses requests that did not come from our own page: a Host other than
// 127.0.0.1:PORT or localhost:PORT (DNS rebinding), or a foreign Origin.
bool allowedRequest(const httplib::Request& req, int port);

// Listens on 127.0.0.1:port (0: any free port), starts serving on a thread of
// its own and gives the page address "http://127.0.0.1:PORT/".
Result<std::string> startServer(long long port);

}  // namespace velto
