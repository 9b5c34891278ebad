#include "service/connections.hpp"

#include <sys/socket.h>

namespace velto {

void ConnectionTable::opened(Connection* c) {
  std::lock_guard lock(mutex_);
  c->since = std::chrono::steady_clock::now();
  open_.insert(c);
  ++live_;
  if (live_ > limits_.capacity) dropOldestWaiting(c);
}

void ConnectionTable::closed(Connection* c) {
  std::lock_guard lock(mutex_);
  if (open_.erase(c) && !c->dropped) --live_;
}

void ConnectionTable::requestRead(Connection* c) {
  std::lock_guard lock(mutex_);
  c->busy = true;
}

void ConnectionTable::replied(Connection* c) {
  std::lock_guard lock(mutex_);
  c->busy = false;
  c->since = std::chrono::steady_clock::now();
}

void ConnectionTable::dropOverdue() {
  std::lock_guard lock(mutex_);
  const auto cutoff = std::chrono::steady_clock::now() - limits_.requestDeadline;
  for (Connection* c : open_)
    if (!c->busy && !c->dropped && c->since < cutoff) drop(c);
}

void ConnectionTable::dropOldestWaiting(const Connection* except) {
  Connection* oldest = nullptr;
  for (Connection* c : open_)
    if (c != except && !c->busy && !c->dropped && (!oldest || c->since < oldest->since)) oldest = c;
  if (oldest) drop(oldest);
}

void ConnectionTable::drop(Connection* c) {
  shutdown(c->fd, SHUT_RDWR);
  c->dropped = true;
  --live_;
}

}  // namespace velto
