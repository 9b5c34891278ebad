#pragma once
// Between http.sys's request and reply structures and the service's own
// records. Included by the Windows engine only.
#include "platform/win32.hpp"
// After windows.h, which it needs.
#include <http.h>

#include "service/http_records.hpp"

namespace velto {

// The head of a request as http.sys delivered it: method, target, version, headers.
HttpRequest requestFromHead(const HTTP_REQUEST& head);

// Whether the peer is on this machine: http.sys routes by the Host header, and
// it may listen on every address of the port.
bool fromLoopback(const HTTP_REQUEST& head);

enum class AfterReply { KeepConnection, Disconnect };

// Sends the whole reply; `headOnly` leaves the body out (a HEAD request).
ULONG sendReply(HANDLE queue, HTTP_REQUEST_ID id, const HttpResponse& res, bool headOnly, AfterReply after);

}  // namespace velto
