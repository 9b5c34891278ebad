// The engine on the system's HTTP Server API (http.sys). The kernel reads the
// heads and keeps the connections, with the request deadline and the
// connection limit set as its own properties; a few threads here take the
// requests' heads, and a worker thread per request reads the body, runs the
// handler and sends the reply.
#include "service/serving.hpp"

#include "service/http_sys.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "service/limits.hpp"
#include "service/reply.hpp"
#include "service/request_head.hpp"

namespace velto {
namespace {

constexpr HTTPAPI_VERSION kApiVersion = HTTPAPI_VERSION_2;
constexpr int kPortTries = 8;
// Receives kept waiting on the queue at once, so a request that comes while
// one head is being taken finds another receive ready for it.
constexpr int kReceivers = 4;
constexpr ULONG kBodyChunk = 64 * 1024;
constexpr size_t kHeadBuffer = 16 * 1024;

using Clock = std::chrono::steady_clock;

struct Server {
  HTTP_SERVER_SESSION_ID session = HTTP_NULL_ID;
  HANDLE queue = nullptr;
  Endpoint endpoint;
  ConnectionLimits limits;
  mutable std::once_flag failureReported;  // the receivers end together; one line says why
};

// One request: its head as read, and whether http.sys holds a body for it.
struct Exchange {
  HTTP_REQUEST_ID id = HTTP_NULL_ID;
  HttpRequest req;
  bool moreBody = false;
  bool local = false;
  Clock::time_point deadline;
};

std::string listenFailure(int port, ULONG code) {
  const bool taken = code == ERROR_ALREADY_EXISTS || code == ERROR_SHARING_VIOLATION;
  return "无法在 127.0.0.1:" + std::to_string(port) + " 上监听：" +
         (taken ? systemReason(EADDRINUSE) : windowsReason(code));
}

// A port the system has free now; http.sys binds it when the URL is added,
// and another program may take it in between, hence the retries.
int probeFreePort() {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::closesocket(s);
  return port;
}

// Timers are whole seconds there; a deadline under a second still gets one.
USHORT deadlineSeconds(const ConnectionLimits& limits) {
  return static_cast<USHORT>(std::clamp<long long>((limits.requestDeadline.count() + 999) / 1000, 1, 65535));
}

// The connection timers belong to the session, the body timers and the
// connection limit to the URL group. A system without these properties
// (wine) serves without them; the worker keeps the body deadline either way.
void limitSession(HTTP_SERVER_SESSION_ID session, const ConnectionLimits& limits) {
  HTTP_TIMEOUT_LIMIT_INFO timeouts{};
  timeouts.Flags.Present = 1;
  timeouts.EntityBody = timeouts.DrainEntityBody = deadlineSeconds(limits);
  timeouts.IdleConnection = timeouts.HeaderWait = deadlineSeconds(limits);
  ::HttpSetServerSessionProperty(session, HttpServerTimeoutsProperty, &timeouts, sizeof timeouts);
}

void limitGroup(HTTP_URL_GROUP_ID group, const ConnectionLimits& limits) {
  HTTP_TIMEOUT_LIMIT_INFO timeouts{};
  timeouts.Flags.Present = 1;
  timeouts.EntityBody = timeouts.DrainEntityBody = deadlineSeconds(limits);
  ::HttpSetUrlGroupProperty(group, HttpServerTimeoutsProperty, &timeouts, sizeof timeouts);
  HTTP_CONNECTION_LIMIT_INFO connections{};
  connections.Flags.Present = 1;
  connections.MaxConnections = static_cast<ULONG>(std::min<size_t>(limits.capacity, ULONG_MAX));
  HTTP_QOS_SETTING_INFO qos{HttpQosSettingTypeConnectionLimit, &connections};
  ::HttpSetUrlGroupProperty(group, HttpServerQosProperty, &qos, sizeof qos);
}

// A URL group of its own for each host name, all on the one queue: http.sys
// routes by the Host header, and the page may be asked for as 127.0.0.1 or localhost.
ULONG addUrl(Server& s, const std::string& host, int port) {
  HTTP_URL_GROUP_ID group = HTTP_NULL_ID;
  ULONG rc = ::HttpCreateUrlGroup(s.session, &group, 0);
  if (rc != NO_ERROR) return rc;
  HTTP_BINDING_INFO binding{};
  binding.Flags.Present = 1;
  binding.RequestQueueHandle = s.queue;
  rc = ::HttpSetUrlGroupProperty(group, HttpServerBindingProperty, &binding, sizeof binding);
  const std::wstring url = widen("http://" + host + ":" + std::to_string(port) + "/");
  if (rc == NO_ERROR) rc = ::HttpAddUrlToUrlGroup(group, url.c_str(), 0, 0);
  if (rc != NO_ERROR) {
    ::HttpCloseUrlGroup(group);
    return rc;
  }
  limitGroup(group, s.limits);
  return NO_ERROR;
}

Result<int> registerPort(Server& s, int port) {
  ULONG rc = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < (port == 0 ? kPortTries : 1); ++attempt) {
    const int candidate = port != 0 ? port : probeFreePort();
    if (candidate == 0) continue;
    rc = addUrl(s, "127.0.0.1", candidate);
    if (rc == NO_ERROR) {
      addUrl(s, "localhost", candidate);  // only an alias: the page's address is 127.0.0.1
      return candidate;
    }
    if (rc != ERROR_ALREADY_EXISTS && rc != ERROR_SHARING_VIOLATION) break;
  }
  return fail(listenFailure(port, rc));
}

enum class BodyRead { Whole, TooLarge, Late, Failed };

// Waits for one read of the body until the deadline; cancels it past that.
ULONG finishRead(HANDLE queue, OVERLAPPED& ov, ULONG started, Clock::time_point deadline, DWORD& got) {
  if (started != NO_ERROR && started != ERROR_IO_PENDING) return started;
  if (started == ERROR_IO_PENDING) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (::WaitForSingleObject(ov.hEvent, static_cast<DWORD>(std::max<long long>(left, 0))) == WAIT_TIMEOUT) {
      ::CancelIoEx(queue, &ov);
      ::GetOverlappedResult(queue, &ov, &got, TRUE);
      return WAIT_TIMEOUT;
    }
  }
  return ::GetOverlappedResult(queue, &ov, &got, TRUE) ? NO_ERROR : ::GetLastError();
}

// Reads the body in pieces, never past the limit and never past the deadline.
BodyRead readBody(HANDLE queue, Exchange& x) {
  OwnedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return BodyRead::Failed;
  std::vector<char> piece(kBodyChunk);
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ::ResetEvent(event.get());
    const ULONG started = ::HttpReceiveRequestEntityBody(queue, x.id, 0, piece.data(), kBodyChunk, nullptr, &ov);
    DWORD got = 0;
    const ULONG rc = finishRead(queue, ov, started, x.deadline, got);
    if (rc == ERROR_HANDLE_EOF || (rc == NO_ERROR && got == 0)) return BodyRead::Whole;
    if (rc == WAIT_TIMEOUT) return BodyRead::Late;
    if (rc != NO_ERROR) return BodyRead::Failed;
    if (x.req.body.size() + got > kMaxBodyBytes) return BodyRead::TooLarge;
    x.req.body.append(piece.data(), got);
  }
}

void serveExchange(const Server& s, Exchange& x) {
  HttpResponse res;
  const bool headOnly = x.req.method == "HEAD";
  const auto reply = [&](AfterReply after) { sendReply(s.queue, x.id, res, headOnly, after); };
  // A body left unread goes with its connection.
  const AfterReply unread = x.moreBody ? AfterReply::Disconnect : AfterReply::KeepConnection;
  if (!x.local) {
    res.status = 403;
    return reply(AfterReply::Disconnect);
  }
  if (!knownMethod(x.req.method)) {
    res.status = 400;
    return reply(unread);
  }
  if (!s.endpoint.admit(x.req, res)) return reply(unread);
  const auto declared = declaredLength(x.req);
  if (declared > kMaxBodyBytes) {
    writeError(res, 413, kBodyTooLarge);
    return reply(AfterReply::Disconnect);
  }
  if (x.moreBody) {
    x.req.body.reserve(declared);  // no doubling growth on the way to the limit
    switch (readBody(s.queue, x)) {
      case BodyRead::Whole: break;
      case BodyRead::TooLarge: writeError(res, 413, kBodyTooLarge); return reply(AfterReply::Disconnect);
      case BodyRead::Late: res.status = 408; return reply(AfterReply::Disconnect);
      case BodyRead::Failed: res.status = 400; return reply(AfterReply::Disconnect);
    }
  }
  addFormParams(x.req);
  s.endpoint.handle(x.req, res);
  reply(AfterReply::KeepConnection);
}

// The next request's head, in a buffer aligned for HTTP_REQUEST that grows
// when http.sys asks for more room.
ULONG receiveHead(HANDLE queue, std::vector<ULONGLONG>& buffer) {
  HTTP_REQUEST_ID id = HTTP_NULL_ID;
  for (;;) {
    auto* head = reinterpret_cast<HTTP_REQUEST*>(buffer.data());
    ULONG needed = 0;
    const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
    const ULONG rc = ::HttpReceiveHttpRequest(queue, id, 0, head, bytes, &needed, nullptr);
    if (rc != ERROR_MORE_DATA) return rc;
    id = head->RequestId;
    buffer.resize(needed / sizeof(ULONGLONG) + 1);
  }
}

void serveForever(const Server& s) {
  std::vector<ULONGLONG> buffer(kHeadBuffer / sizeof(ULONGLONG));
  for (;;) {
    const ULONG rc = receiveHead(s.queue, buffer);
    if (rc == ERROR_CONNECTION_INVALID) continue;  // the client left before its head was taken
    if (rc != NO_ERROR) {
      std::call_once(s.failureReported, [rc] { std::cerr << "服务异常： " << windowsReason(rc) << std::endl; });
      return;
    }
    const auto& head = *reinterpret_cast<const HTTP_REQUEST*>(buffer.data());
    auto x = std::make_shared<Exchange>();
    x->id = head.RequestId;
    x->req = requestFromHead(head);
    x->moreBody = (head.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0;
    x->local = fromLoopback(head);
    x->deadline = Clock::now() + s.limits.requestDeadline;
    auto work = [&s, x] { serveExchange(s, *x); };
    try {
      std::thread(work).detach();
    } catch (const std::system_error&) {
      work();
    }
  }
}

void closeServer(Server& s) {
  if (s.queue) ::HttpCloseRequestQueue(s.queue);
  if (s.session != HTTP_NULL_ID) ::HttpCloseServerSession(s.session);
}

}  // namespace

Result<int> serveLoopback(int port, const std::function<Endpoint(int)>& endpointFor, ConnectionLimits limits) {
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  if (const ULONG rc = ::HttpInitialize(kApiVersion, HTTP_INITIALIZE_SERVER, nullptr); rc != NO_ERROR)
    return fail(listenFailure(port, rc));
  // Never destroyed once serving: the program serves until it exits.
  auto s = std::make_unique<Server>();
  s->limits = limits;
  ULONG rc = ::HttpCreateServerSession(kApiVersion, &s->session, 0);
  if (rc == NO_ERROR) rc = ::HttpCreateRequestQueue(kApiVersion, nullptr, nullptr, 0, &s->queue);
  if (rc != NO_ERROR) {
    closeServer(*s);
    return fail(listenFailure(port, rc));
  }
  limitSession(s->session, limits);
  auto bound = registerPort(*s, port);
  if (!bound) {
    closeServer(*s);
    return bound;
  }
  s->endpoint = endpointFor(*bound);
  const Server& serving = *s.release();
  for (int i = 0; i < kReceivers; ++i) std::thread(serveForever, std::cref(serving)).detach();
  return bound;
}

}  // namespace velto
