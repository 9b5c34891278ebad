// The engine on libmicrohttpd. Requests are read by one polling thread, so idle
// and slow connections cost no worker; see connections.hpp for how they are shed.
#include "service/serving.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/reasons.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"
#include "service/request_head.hpp"

namespace velto {

namespace {

constexpr unsigned kKeepAliveIdleSeconds = 5;
constexpr int kRequestsPerConnection = 5;
constexpr size_t kSpareDescriptors = 128;  // files, pipes and relay connections beside the clients

struct Server {
  Endpoint endpoint;
  ConnectionTable table;
};

// One request and its reply.
struct Exchange {
  HttpRequest req;
  HttpResponse res;
  bool refused = false;   // answered from the head alone; any body is ignored
  bool overflow = false;  // the body went past the limit; the rest is read and dropped
  std::atomic<bool> answered{false};
};

Connection* connectionOf(MHD_Connection* mc) {
  const auto* info = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

void onConnection(void* cls, MHD_Connection* mc, void** socketContext, MHD_ConnectionNotificationCode code) {
  auto& table = static_cast<Server*>(cls)->table;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* c = new Connection;
    c->fd = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
    *socketContext = c;
    table.opened(c);
    return;
  }
  auto* c = static_cast<Connection*>(*socketContext);
  table.closed(c);
  delete c;
}

// The request target as sent: the engine hands the access callback a decoded
// path without the query, and the routes want the record's own decoding.
void* onRequestLine(void*, const char* target, MHD_Connection* mc) {
  if (Connection* c = connectionOf(mc)) c->target = target;
  return nullptr;
}

void onCompleted(void* cls, MHD_Connection* mc, void** requestContext, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*requestContext);
  *requestContext = nullptr;
  if (Connection* c = connectionOf(mc)) static_cast<Server*>(cls)->table.replied(c);
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<HttpRequest*>(cls)->headers.emplace(key, value ? value : "");
  return MHD_YES;
}

void readHead(HttpRequest& req, MHD_Connection* mc, const char* method, const char* version,
              const std::string& target) {
  req.method = method;
  req.version = version;
  setTarget(req, target);
  MHD_get_connection_values(mc, MHD_HEADER_KIND, collectHeader, &req);
}

MHD_Result sendReply(MHD_Connection* mc, HttpResponse& res) {
  auto* reply = MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
  if (!reply) return MHD_NO;
  for (const auto& [name, value] : res.headers) MHD_add_response_header(reply, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(mc, res.status > 0 ? res.status : 200, reply);
  MHD_destroy_response(reply);
  return queued;
}

// An HTTP/1.1 connection serves a few requests, then the reply says it closes.
void keepAliveHeaders(Connection* c, Exchange& x) {
  if (!c || x.req.version != "HTTP/1.1" || x.req.header("Connection") == "close") return;
  if (++c->answered >= kRequestsPerConnection) {
    x.res.setHeader("Connection", "close");
    return;
  }
  x.res.setHeader("Keep-Alive", "timeout=" + std::to_string(kKeepAliveIdleSeconds) +
                                     ", max=" + std::to_string(kRequestsPerConnection));
}

MHD_Result refuse(MHD_Connection* mc, Exchange& x) {
  x.refused = true;
  return sendReply(mc, x.res);
}

MHD_Result refuseBody(MHD_Connection* mc, Exchange& x) {
  writeError(x.res, 413, kBodyTooLarge);
  return refuse(mc, x);
}

// The whole request is in: its handler runs on a thread of its own while the
// connection waits, suspended, outside the polling thread's way.
MHD_Result runHandler(Server& server, MHD_Connection* mc, Exchange& x) {
  if (Connection* c = connectionOf(mc)) server.table.requestRead(c);
  addFormParams(x.req);
  MHD_suspend_connection(mc);
  auto work = [&server, mc, &x] {
    server.endpoint.handle(x.req, x.res);
    x.answered = true;
    MHD_resume_connection(mc);
  };
  try {
    std::thread(work).detach();
  } catch (const std::system_error&) {
    work();
  }
  return MHD_YES;
}

MHD_Result onRequest(void* cls, MHD_Connection* mc, const char* url, const char* method, const char* version,
                     const char* upload, size_t* uploadSize, void** requestContext) {
  auto& server = *static_cast<Server*>(cls);
  auto* x = static_cast<Exchange*>(*requestContext);
  if (!x) {
    x = new Exchange;
    *requestContext = x;
    const Connection* c = connectionOf(mc);
    readHead(x->req, mc, method, version, c && !c->target.empty() ? c->target : std::string(url));
    if (!knownMethod(x->req.method)) {
      x->res.status = 400;
      return refuse(mc, *x);
    }
    if (!server.endpoint.admit(x->req, x->res)) return refuse(mc, *x);
    const auto length = declaredLength(x->req);
    if (length > kMaxBodyBytes) return refuseBody(mc, *x);
    x->req.body.reserve(length);  // no doubling growth on the way to the limit
    return MHD_YES;
  }
  if (x->answered) {
    keepAliveHeaders(connectionOf(mc), *x);
    return sendReply(mc, x->res);
  }
  if (x->refused) {
    *uploadSize = 0;
    return MHD_YES;
  }
  if (*uploadSize == 0) return x->overflow ? refuseBody(mc, *x) : runHandler(server, mc, *x);
  // A chunked body announces no length. The engine takes a reply only once the
  // body is in, so past the limit the rest is dropped unread into memory; the
  // request deadline ends one that never stops.
  if (x->overflow || x->req.body.size() + *uploadSize > kMaxBodyBytes) {
    x->overflow = true;
    std::string().swap(x->req.body);
    *uploadSize = 0;
    return MHD_YES;
  }
  x->req.body.append(upload, *uploadSize);
  *uploadSize = 0;
  return MHD_YES;
}

// Every held connection is a descriptor; the usual soft limit (1024, or 256 on
// macOS) is lower than the table's capacity.
size_t descriptorRoom(size_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return wanted;
  if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < wanted) {
    rlim_t target = r.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, r.rlim_max);
#ifdef OPEN_MAX
    target = std::min<rlim_t>(target, OPEN_MAX);
#endif
    rlimit raised{target, r.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r.rlim_cur = target;
  }
  return r.rlim_cur == RLIM_INFINITY ? wanted : static_cast<size_t>(r.rlim_cur);
}

void dropOverdueForever(Server& server) {
  const auto tick = std::clamp(server.table.deadline() / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
  for (;;) {
    std::this_thread::sleep_for(tick);
    server.table.dropOverdue();
  }
}

// Only SO_REUSEADDR: SO_REUSEPORT would let a second copy of the program share
// the port and receive half of the page's requests.
Result<int> listenLoopback(int port) {
  const auto failure = [port](int err) {
    return fail("无法在 127.0.0.1:" + std::to_string(port) + " 上监听：" + systemReason(err));
  };
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return failure(errno);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    close(fd);
    return failure(err);
  }
  return fd;
}

int boundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

Status serveListener(int listenFd, Endpoint endpoint, ConnectionLimits limits) {
  const size_t room = descriptorRoom(limits.capacity + 2 * kSpareDescriptors);
  limits.capacity = std::min(limits.capacity, room > 2 * kSpareDescriptors ? room - 2 * kSpareDescriptors : 16);
  // Never destroyed: the program serves until it exits.
  auto* server = new Server{std::move(endpoint), ConnectionTable(limits)};
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME |
                         MHD_USE_SUPPRESS_DATE_NO_CLOCK;
  // The engine refuses connections only past its own limit, which the table
  // keeps it below by dropping the longest-waiting connection first.
  const unsigned engineLimit = static_cast<unsigned>(limits.capacity + kSpareDescriptors / 2);
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, onRequest, server,
      MHD_OPTION_LISTEN_SOCKET, listenFd,
      MHD_OPTION_CONNECTION_LIMIT, engineLimit,
      MHD_OPTION_CONNECTION_TIMEOUT, kKeepAliveIdleSeconds,
      MHD_OPTION_NOTIFY_CONNECTION, onConnection, server,
      MHD_OPTION_NOTIFY_COMPLETED, onCompleted, server,
      MHD_OPTION_URI_LOG_CALLBACK, onRequestLine, server,
      MHD_OPTION_STRICT_FOR_CLIENT, -1,  // a missing Host is the guard's to refuse
      MHD_OPTION_END);
  if (!daemon) {
    delete server;
    return fail("start HTTP service failed");
  }
  std::thread(dropOverdueForever, std::ref(*server)).detach();
  return {};
}

}  // namespace

Result<int> serveLoopback(int port, const std::function<Endpoint(int)>& endpointFor, ConnectionLimits limits) {
  auto listener = listenLoopback(port);
  if (!listener) return std::unexpected(listener.error());
  const int bound = boundPort(*listener);
  if (auto served = serveListener(*listener, endpointFor(bound), limits); !served) {
    close(*listener);
    return fail("listen tcp 127.0.0.1:" + std::to_string(bound) + ": " + served.error().message);
  }
  return bound;
}

}  // namespace velto
