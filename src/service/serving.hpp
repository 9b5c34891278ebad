#pragma once
// The HTTP/1.1 engine under the route table: reads each request into a
// request record, runs every complete request on a thread of its own and sends
// the reply record back. Requests are read by one polling thread, so idle and
// slow connections cost no worker; see connections.hpp for how they are shed.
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

// Serves a listening socket on threads of its own until the process ends.
// Bodies over kMaxBodyBytes get 413 and are never held whole: one with a
// declared length is refused from its head, a chunked one is dropped past the limit.
Status serveListener(int listenFd, Endpoint endpoint, ConnectionLimits limits);

}  // namespace velto
