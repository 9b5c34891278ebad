#include "platform/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/win32.hpp"
// After windows.h, which they need.
#include <winhttp.h>

namespace velto {
namespace {

constexpr long kMaxRedirects = 10;
constexpr DWORD kMaxHeaderBytes = 100 * 1024;

using Clock = std::chrono::steady_clock;

class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(Internet&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Internet& operator=(Internet&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  HINTERNET release() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

struct Address {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

std::optional<Address> parse(const std::string& url) {
  const std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  Address a;
  a.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  a.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  a.port = parts.nPort;
  a.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  a.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (a.path.empty()) a.path = L"/";
  return a;
}

std::string origin(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find('/', scheme + 3));
}

// A Location header made absolute against the address it came from.
std::string resolve(const std::string& from, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  if (location.starts_with("//")) return from.substr(0, from.find("://") + 1) + location;
  if (location.starts_with("/")) return origin(from) + location;
  const std::string base = from.substr(0, from.find_first_of("?#"));
  const size_t slash = base.rfind('/');
  return (slash == std::string::npos || slash < base.find("://") + 3 ? base + "/" : base.substr(0, slash + 1)) +
         location;
}

bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool isAuthorization(const std::string& line) {
  constexpr std::string_view name = "authorization:";
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

// Closes the request at the deadline if it is still going: WinHTTP keeps
// waiting past its own receive timeout in places (and wine ignores it), and
// closing the handle ends any call blocked on it.
class Deadline {
 public:
  Deadline(HINTERNET request, Clock::time_point at) : request_(request) {
    timer_ = std::thread([this, at] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_until(lock, at, [this] { return finished_; })) {
        ::WinHttpCloseHandle(request_);
        passed_ = true;
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    timer_.join();
    if (!passed_) ::WinHttpCloseHandle(request_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  HINTERNET handle() const { return request_; }
  bool passed() {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  HINTERNET request_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool passed_ = false;
  std::thread timer_;
};

// What one exchange gave; failure holds the WinHTTP error code (0 when none).
struct Exchange {
  DWORD failure = 0;
  long status = 0;
  std::string location;
  bool headersDone = false;
};

DWORD remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::max<long long>(left, 1));
}

void limitTime(HINTERNET request, Clock::time_point deadline) {
  const int ms = static_cast<int>(remainingMs(deadline));
  ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
}

std::string queryLocation(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return narrow(value);
}

// Reads the body into reply until its end, the limit or the deadline.
DWORD readBody(HINTERNET request, const HttpRequest& wanted, Clock::time_point deadline, HttpReply& reply) {
  char buf[65536];
  for (;;) {
    limitTime(request, deadline);
    DWORD n = 0;
    if (!::WinHttpReadData(request, buf, sizeof buf, &n)) return ::GetLastError();
    if (n == 0) return 0;
    const size_t room = wanted.bodyLimit - reply.body.size();
    if (n > room) {
      reply.body.append(buf, room);
      reply.cut = true;
      return 0;
    }
    reply.body.append(buf, n);
  }
}

Exchange exchangeOn(HINTERNET request, const std::string& url, const HttpRequest& wanted, bool post, bool sameHost,
                    Clock::time_point deadline, HttpReply& reply) {
  Exchange e;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD headerLimit = kMaxHeaderBytes;
  ::WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headerLimit, sizeof headerLimit);
  std::wstring headers;
  for (const auto& line : wanted.headers)
    if (sameHost || !isAuthorization(line)) headers += widen(line) + L"\r\n";
  limitTime(request, deadline);
  const DWORD bodySize = post ? static_cast<DWORD>(wanted.body.size()) : 0;
  if (!::WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(-1L), post ? const_cast<char*>(wanted.body.data()) : nullptr,
                            bodySize, bodySize, 0) ||
      !::WinHttpReceiveResponse(request, nullptr)) {
    e.failure = ::GetLastError();
    return e;
  }
  DWORD status = 0, size = sizeof status;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  e.status = static_cast<long>(status);
  e.headersDone = true;
  if (isRedirect(e.status)) {
    if (const std::string location = queryLocation(request); !location.empty())
      e.location = resolve(url, location);
    if (wanted.followRedirects) return e;
    reply.location = e.location;
  }
  reply.status = e.status;
  reply.arrived = true;
  e.failure = readBody(request, wanted, deadline, reply);
  return e;
}

Exchange exchange(HINTERNET session, const std::string& url, const HttpRequest& wanted, bool post, bool sameHost,
                  Clock::time_point deadline, HttpReply& reply) {
  Exchange e;
  auto address = parse(url);
  if (!address) {
    e.failure = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    return e;
  }
  Internet connection(::WinHttpConnect(session, address->host.c_str(), address->port, 0));
  if (!connection) {
    e.failure = ::GetLastError();
    return e;
  }
  Internet request(::WinHttpOpenRequest(connection.get(), post ? L"POST" : L"GET", address->path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        address->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    e.failure = ::GetLastError();
    return e;
  }
  Deadline timer(request.release(), deadline);  // closes it from here on
  e = exchangeOn(timer.handle(), url, wanted, post, sameHost, deadline, reply);
  if (e.failure && timer.passed()) e.failure = ERROR_WINHTTP_TIMEOUT;
  return e;
}

// Why no reply came, in the user's words.
std::string transportReason(DWORD code, const HttpRequest& request, HttpReply& reply) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "找不到这个域名（检查地址拼写和网络）";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "连接被拒绝或无法建立（检查地址、端口和网络）";
    case ERROR_WINHTTP_TIMEOUT: reply.timedOut = true; return noAnswerText(request.timeLimit);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "证书校验没有通过";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "TLS 握手失败";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "重定向次数过多";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: return "地址格式不对";
    case ERROR_WINHTTP_CONNECTION_ERROR: return reply.arrived ? "连接中途断开" : "中转站没回任何内容就断开了连接";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "对方的回复不是 HTTP";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: reply.headerTooLarge = true; return kHeaderTooLarge;
    case ERROR_NOT_ENOUGH_MEMORY: return "内存不足";
    default: return "网络错误（" + windowsReason(code) + "）";
  }
}

Internet openSession() {
  // The proxy the user set for the system (Windows 8.1 on); older systems take WinHTTP's own.
  Internet session(::WinHttpOpen(L"velto-onboard", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session)
    session = Internet(::WinHttpOpen(L"velto-onboard", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  return session;
}

}  // namespace

HttpReply httpSend(const HttpRequest& request) {
  const auto deadline = Clock::now() + request.timeLimit;
  HttpReply reply;
  Internet session = openSession();
  if (!session) {
    reply.error = transportReason(::GetLastError(), request, reply);
    return reply;
  }
  limitTime(session.get(), deadline);  // the handles opened from it start with these
  const std::string firstOrigin = origin(request.url);
  std::string url = request.url;
  bool post = request.post;
  for (long hop = 0;; ++hop) {
    Exchange e = exchange(session.get(), url, request, post, origin(url) == firstOrigin, deadline, reply);
    if (e.failure) {
      reply.error = transportReason(e.failure, request, reply);
      if (reply.cut) reply.error.clear();
      return reply;
    }
    if (reply.arrived) return reply;
    // A redirect to follow.
    if (e.location.empty()) {
      reply.status = e.status;
      reply.arrived = true;
      return reply;
    }
    if (hop == kMaxRedirects) {
      reply.error = "重定向次数过多";
      return reply;
    }
    if (!parse(e.location)) {
      reply.error = "重定向到了不支持的协议（只接受 http 和 https）";
      return reply;
    }
    if (e.status == 303 || ((e.status == 301 || e.status == 302) && post)) post = false;
    url = e.location;
  }
}

}  // namespace velto
