#pragma once
// Keeps idle and slowly-sending connections from crowding out the page: every
// request must arrive whole within a deadline, and when the table is full the
// connection that has waited longest for its request is dropped, never the new one.
// The limits are every engine's; the table is the libmicrohttpd engine's own
// (http.sys applies the limits itself).
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

namespace velto {

struct ConnectionLimits {
  std::chrono::milliseconds requestDeadline{10000};  // headers and body together, from accept or the last reply
  size_t capacity = 2000;
};

// One open connection. `since` is when it began waiting for its current request.
struct Connection {
  int fd = -1;
  std::chrono::steady_clock::time_point since;
  bool busy = false;     // a whole request is in and its reply is not yet sent
  bool dropped = false;  // shut down by us; the server closes it on its next look
  std::string target;    // the raw request target of the request being read
  int answered = 0;      // replies sent from handlers
};

class ConnectionTable {
 public:
  explicit ConnectionTable(ConnectionLimits limits) : limits_(limits) {}

  // Sockets are only shut down, never closed, here: the server closes a socket
  // after calling closed(), and both run under the table's lock, so a dropped
  // descriptor can never belong to a newer connection.
  void opened(Connection* c);
  void closed(Connection* c);
  void requestRead(Connection* c);
  void replied(Connection* c);
  void dropOverdue();

  std::chrono::milliseconds deadline() const { return limits_.requestDeadline; }

 private:
  void dropOldestWaiting(const Connection* except);
  void drop(Connection* c);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::unordered_set<Connection*> open_;
  size_t live_ = 0;  // open and not dropped
};

}  // namespace velto
