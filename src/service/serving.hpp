#pragma once
// The HTTP/1.1 engine under the route table: reads each request into a
// request record, runs every complete request on a thread of its own and sends
// the reply record back. Each system has its own engine (serving_*.cpp); the
// route table, the guards and the handlers above it are the same everywhere.
#include "service/http_records.hpp"

#include <functional>

#include "platform/error.hpp"
#include "service/connections.hpp"

namespace velto {

struct Endpoint {
  // Asked as soon as the headers are in; false sends `res` at once, unread body and all.
  std::function<bool(const HttpRequest&, HttpResponse&)> admit;
  std::function<void(const HttpRequest&, HttpResponse&)> handle;
};

// Listens on 127.0.0.1:port (0: a free port) and serves it on threads of its
// own until the process ends; gives the port bound. The endpoint is made once
// that port is known, since the guards check it.
// Bodies over kMaxBodyBytes get 413 and are never held whole: one with a
// declared length is refused from its head, a chunked one is dropped past the limit.
Result<int> serveLoopback(int port, const std::function<Endpoint(int)>& endpointFor, ConnectionLimits limits);

}  // namespace velto
