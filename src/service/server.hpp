#pragma once
#include "service/http_records.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace velto {

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Exact paths to handlers; "/" also catches every path no other entry matches.
struct Mux {
  std::map<std::string, Handler> routes;
  void dispatch(const HttpRequest& req, HttpResponse& res) const;
};

Mux newMux();
std::string_view pageHTML();  // the embedded page
void handlePage(const HttpRequest& req, HttpResponse& res);

// Refuses requests that did not come from our own page: a Host other than
// 127.0.0.1:PORT or localhost:PORT (DNS rebinding), or a foreign Origin.
bool allowedRequest(const HttpRequest& req, int port);

// Listens on 127.0.0.1:port (0: any free port), starts serving on a thread of
// its own and gives the page address "http://127.0.0.1:PORT/".
Result<std::string> startServer(long long port);

}  // namespace velto
