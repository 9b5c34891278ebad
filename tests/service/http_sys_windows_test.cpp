// The service on http.sys, spoken to over plain sockets: the guards, the page,
// the API, the body limit, the request deadline and the worker threads.
// Under wine, http.sys holds a request until its whole declared body is in, and
// leaves a request for a foreign host unanswered; the cases that need the
// system's own behaviour say so where they stop.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "formats/json.hpp"
#include "service/limits.hpp"
#include "service/server.hpp"
#include "service/serving.hpp"
#include "support/system.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;

constexpr const char* kRefusal = "拒绝访问：只接受本机界面页面发来的请求\n";
constexpr const char* kWineHoldsBodies = "wine's http.sys hands a request over only once its whole body is in";

// How long a refused request is watched for a reply; under wine none comes.
std::chrono::milliseconds refusalWait() { return testing::underWine() ? 1500ms : 5000ms; }

struct Reply {
  int status = 0;  // 0: no reply
  std::string head, body;
  bool closed = false;  // the server closed the connection
};

class Client {
 public:
  explicit Client(int port) {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Client() { ::closesocket(s_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void send(const std::string& data) { ::send(s_, data.data(), static_cast<int>(data.size()), 0); }

  // Reads one reply: its head and as much body as it declares, or what came before the wait ran out.
  Reply read(std::chrono::milliseconds wait) {
    const DWORD ms = static_cast<DWORD>(wait.count());
    ::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    std::string data;
    Reply r;
    char buf[4096];
    for (;;) {
      if (const auto end = data.find("\r\n\r\n"); end != std::string::npos) {
        r.head = data.substr(0, end);
        const auto at = r.head.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(r.head.substr(at + 16));
        if (data.size() >= end + 4 + length) {
          r.body = data.substr(end + 4, length);
          r.status = std::stoi(r.head.substr(9, 3));
          return r;
        }
      }
      const int n = ::recv(s_, buf, sizeof buf, 0);
      if (n <= 0) {
        r.closed = n == 0 || ::WSAGetLastError() != WSAETIMEDOUT;
        return r;
      }
      data.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

std::string head(const std::string& method, const std::string& target, const std::string& host,
                 const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

Reply ask(int port, const std::string& request, std::chrono::milliseconds wait = 10s) {
  Client c(port);
  c.send(request);
  return c.read(wait);
}

int servedPort() {
  auto address = startServer(0);
  EXPECT_TRUE(address) << address.error().message;
  return address ? std::stoi(address->substr(std::string("http://127.0.0.1:").size())) : 0;
}

TEST(HttpSys, GuardsRefuseForeignHostsOriginsAndCrossSiteCalls) {
  TempHome home;
  const int port = servedPort();
  ASSERT_GT(port, 0);
  const std::string own = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string target, host, extra;
    int status;
  };
  const Case cases[] = {
      {"/api/win/mode", own, "", 200},
      {"/api/win/mode", "localhost:" + std::to_string(port), "", 200},
      {"/api/win/mode", own, "Origin: http://" + own + "\r\n", 200},
      {"/api/win/mode", own, "Origin: https://evil.example\r\n", 403},
      {"/api/win/mode", own, "Origin: null\r\n", 403},
      {"/api/win/mode", own, "Sec-Fetch-Site: same-origin\r\n", 200},
      {"/api/win/mode", own, "Sec-Fetch-Site: cross-site\r\n", 403},
      {"/api/ping", own, "Sec-Fetch-Site: same-site\r\n", 403},
      {"/", own, "Sec-Fetch-Site: cross-site\r\n", 200},
  };
  for (const auto& c : cases) {
    const Reply r = ask(port, head("GET", c.target, c.host, c.extra));
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.host << " " << c.extra;
    if (c.status == 403) {
      EXPECT_EQ(r.body, kRefusal);
    }
  }
  // A foreign host never reaches the handlers: http.sys answers 400 for a
  // host it does not serve (wine leaves it unanswered).
  const Reply foreign = ask(port, head("GET", "/api/win/mode", "evil.example:" + std::to_string(port)), 2s);
  EXPECT_TRUE(foreign.status == 400 || foreign.status == 0) << foreign.head;
}

TEST(HttpSys, ServesThePageAndAnswersTheApiInJson) {
  TempHome home;
  const int port = servedPort();
  ASSERT_GT(port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);

  const Reply page = ask(port, head("GET", "/?theme=dark", host));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << page.head;
  EXPECT_EQ(page.body, std::string(pageHTML()));
  const Reply missing = ask(port, head("GET", "/favicon.ico", host));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");

  const Reply settings = ask(port, head("GET", "/api/settings", host));
  EXPECT_EQ(settings.status, 200);
  EXPECT_NE(settings.head.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
  EXPECT_EQ(settings.body, "{\"base\":\"\",\"key\":\"\"}\n");
  const Reply scan = ask(port, head("GET", "/api/scan", host));
  EXPECT_EQ(scan.status, 200);
  EXPECT_TRUE(Json::accept(scan.body)) << scan.body.substr(0, 200);

  // Bodies are read through the API: a wrong one is refused by its handler, and
  // one keep-alive connection carries request after request.
  Client c(port);
  const std::string bad = "{\"key\":1}";
  c.send(head("POST", "/api/settings", host, "Content-Length: " + std::to_string(bad.size()) + "\r\n") + bad);
  const Reply refused = c.read(10s);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "请求体不是合法 JSON\n");
  c.send(head("POST", "/api/ping", host, "Content-Length: 5\r\n") + "hello");
  EXPECT_EQ(c.read(10s).status, 204);
}

// An endpoint that admits everything and counts what its handler ran.
struct Counting {
  std::shared_ptr<std::atomic<int>> handled = std::make_shared<std::atomic<int>>(0);
  std::function<Endpoint(int)> endpoint() const {
    return [handled = handled](int) {
      return Endpoint{[](const HttpRequest&, HttpResponse&) { return true; },
                      [handled](const HttpRequest&, HttpResponse& res) {
                        ++*handled;
                        res.status = 204;
                      }};
    };
  }
};

TEST(HttpSys, BodyOverTheLimitIsRefusedFromItsHead) {
  Counting counting;
  auto port = serveLoopback(0, counting.endpoint(), ConnectionLimits{});
  ASSERT_TRUE(port) << port.error().message;
  Client c(*port);
  c.send(head("POST", "/api/settings", "127.0.0.1:" + std::to_string(*port),
              "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n") +
         std::string(1024, 'x'));
  const Reply r = c.read(refusalWait());
  EXPECT_EQ(*counting.handled, 0);
  if (testing::underWine()) GTEST_SKIP() << kWineHoldsBodies;
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, std::string(kBodyTooLarge) + "\n");
}

TEST(HttpSys, BodyThatNeverEndsIsDroppedAtTheDeadline) {
  Counting counting;
  auto port = serveLoopback(0, counting.endpoint(), ConnectionLimits{std::chrono::milliseconds(1000), 100});
  ASSERT_TRUE(port) << port.error().message;
  Client c(*port);
  c.send(head("POST", "/api/ping", "127.0.0.1:" + std::to_string(*port), "Content-Length: 100\r\n") + "0123456789");
  const auto start = std::chrono::steady_clock::now();
  const Reply r = c.read(refusalWait() + 1s);
  EXPECT_EQ(*counting.handled, 0);
  if (testing::underWine()) GTEST_SKIP() << kWineHoldsBodies;
  EXPECT_TRUE(r.closed || r.status == 408) << r.head;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HttpSys, HandlersRunOnThreadsOfTheirOwn) {
  // The first request's handler waits for the second one's; on one thread both would hang.
  auto second = std::make_shared<std::promise<void>>();
  auto arrived = second->get_future().share();
  auto endpointFor = [second, arrived](int) {
    return Endpoint{[](const HttpRequest&, HttpResponse&) { return true; },
                    [second, arrived](const HttpRequest& req, HttpResponse& res) {
                      if (req.path == "/first") {
                        res.status = arrived.wait_for(10s) == std::future_status::ready ? 204 : 500;
                      } else {
                        second->set_value();
                        res.status = 204;
                      }
                    }};
  };
  auto port = serveLoopback(0, endpointFor, ConnectionLimits{});
  ASSERT_TRUE(port) << port.error().message;
  const std::string host = "127.0.0.1:" + std::to_string(*port);
  Client first(*port);
  first.send(head("GET", "/first", host));
  std::this_thread::sleep_for(200ms);
  Client other(*port);
  other.send(head("GET", "/second", host));
  EXPECT_EQ(other.read(10s).status, 204);
  EXPECT_EQ(first.read(10s).status, 204);
}

TEST(HttpSys, APortAlreadyServedIsRefusedInWords) {
  Counting counting;
  auto port = serveLoopback(0, counting.endpoint(), ConnectionLimits{});
  ASSERT_TRUE(port) << port.error().message;
  auto again = serveLoopback(*port, counting.endpoint(), ConnectionLimits{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "无法在 127.0.0.1:" + std::to_string(*port) + " 上监听：端口已被占用");
}

}  // namespace
}  // namespace velto
