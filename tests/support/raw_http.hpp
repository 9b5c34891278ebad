#pragma once
// Plain sockets to a service on 127.0.0.1, for requests no HTTP client library
// would send: half-sent heads, huge or endless bodies, held-open connections.
#include <cstddef>
#include <string>

namespace velto::testing {

class Running;

// The port from the serve mode's address line (the first three lines are read).
int servedPort(Running& app);

int connectLoopback(int port);  // -1 on failure
bool sendAll(int fd, const std::string& data);

// Reads until the peer closes or timeoutSeconds pass; "" when nothing came.
std::string readReply(int fd, int timeoutSeconds);

// Reads until `marker` has come, the peer closes or timeoutSeconds pass.
std::string readUntil(int fd, const std::string& marker, int timeoutSeconds);

// True when the peer has closed (or reset) the connection within timeoutSeconds.
bool closedByPeer(int fd, int timeoutSeconds);

// Sends `head` (ending in the blank line), then `bodyBytes` bytes of 'x', in
// chunked framing when asked, and stops sending as soon as a reply arrives.
// Gives the reply.
std::string postWhileReading(int port, const std::string& head, size_t bodyBytes, bool chunked);

// One whole request on a fresh connection that asks to be closed; gives the reply.
std::string request(int port, const std::string& method, const std::string& target,
                    const std::string& extraHeaders = "", const std::string& body = "");

// The status code of a raw reply, or 0.
int statusOf(const std::string& reply);
std::string bodyOf(const std::string& reply);

}  // namespace velto::testing
