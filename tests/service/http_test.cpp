// The real service on a loopback port, spoken to over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include "service/server.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::modeOf;
using velto::testing::TempHome;

namespace {

struct Service {
  int port = 0;
  Service() {
    auto address = startServer(0);
    EXPECT_TRUE(address) << address.error().message;
    port = std::stoi(address->substr(std::string("http://127.0.0.1:").size()));
  }
  // Each call builds a new client on the loopback port with a 30 second read timeout.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    return c;
  }
};

// Error replies are plain UTF-8 text: the message plus one trailing newline, sent with nosniff.
// ASSERT_TRUE ends the helper early when no reply came at all.
void expectPlainError(const httplib::Result& r, int status, const std::string& message) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, status);
  EXPECT_EQ(r->body, message + "\n");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
}

}  // namespace

// The page is served at "/" whatever the query string, and a POST to "/" also gets it. Every other
// path gets the plain 404, including "/api/scan/" with a trailing slash and "/index.html".
TEST(Http, PageAndUnknownPaths) {
  Service s;
  auto c = s.client();
  auto page = c.Get("/?theme=dark");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, std::string(pageHTML()));
  EXPECT_EQ(c.Post("/", "x", "text/plain")->status, 200);
  for (const char* path : {"/favicon.ico", "/api/unknown", "/api/scan/", "/index.html"})
    expectPlainError(c.Get(path), 404, "404 page not found");
}

// Ping answers GET and POST alike and ignores the body, even when it is not JSON. Bye answers in
// the same way.
TEST(Http, PingAndByeAnswerNoContent) {
  Service s;
  auto c = s.client();
  auto check = [](const httplib::Result& r) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    EXPECT_TRUE(r->body.empty());
  };
  check(c.Get("/api/ping"));
  check(c.Post("/api/ping", "{junk", "text/plain"));
  check(c.Post("/api/bye", "", "text/plain"));
}

TEST(Http, RefusesForeignHostsAndOrigins) {
  Service s;
  auto c = s.client();
  const std::string own = "http://127.0.0.1:" + std::to_string(s.port);
  struct Case { httplib::Headers headers; int status; };
  const Case cases[] = {
      {{{"Host", "127.0.0.1:" + std::to_string(s.port)}}, 204},
      {{{"Host", "localhost:" + std::to_string(s.port)}}, 204},
      {{{"Origin", own}}, 204},
      {{{"Host", "evil.example:" + std::to_string(s.port)}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
      {{{"Origin", "https://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
  };
  for (const auto& cs : cases) {
    auto r = c.Post("/api/ping", cs.headers, "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, cs.status) << cs.headers.begin()->first << ": " << cs.headers.begin()->second;
  }
}

// When no window is open, mode reports all three flags false. A window action is refused with 403
// before its body is read, which is why malformed JSON gets 403 and not 400.
TEST(Http, WindowEndpoints) {
  Service s;
  auto c = s.client();
  auto mode = c.Get("/api/win/mode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->body, "{\"active\":false,\"dark\":false,\"window\":false}\n");
  EXPECT_EQ(mode->get_header_value("Content-Type"), "application/json; charset=utf-8");
  expectPlainError(c.Post("/api/win/action", "{not json", "application/json"), 403, "网页模式没有窗口可操作");
}

// Without a session bus there is no keychain, so the key stays in the owner-only file.
TEST(Http, SettingsRoundTrip) {
  // A key of only spaces counts as empty, so nothing is saved and no file appears. Field names
  // match in any case ("BASE", "Key"). Values are trimmed and trailing slashes are dropped from
  // the base. A key that is not a string is treated like a body that is not JSON.
  TempHome t;
  velto::testing::WithoutSessionBus noBus(t.home());
  Service s;
  auto c = s.client();
  EXPECT_EQ(c.Get("/api/settings")->body, "{\"base\":\"\",\"key\":\"\"}\n");
  EXPECT_EQ(c.Post("/api/settings", R"({"base":"https://r","key":"   "})", "application/json")->body,
            "{\"ok\":true,\"saved\":false}\n");
  EXPECT_EQ(velto::testing::slurp(t.dataDir() + "/settings.json"), "<missing>");
  EXPECT_EQ(c.Post("/api/settings", R"({"BASE":" https://r.example// ","Key":" sk-1 "})", "application/json")->body,
            "{\"ok\":true,\"saved\":true}\n");
  EXPECT_EQ(velto::testing::slurp(t.dataDir() + "/settings.json"),
            "{\n  \"base\": \"https://r.example\",\n  \"key\": \"sk-1\"\n}");
  EXPECT_EQ(modeOf(t.dataDir() + "/settings.json"), 0600u);
  EXPECT_EQ(c.Get("/api/settings")->body, "{\"base\":\"https://r.example\",\"key\":\"sk-1\"}\n");
  expectPlainError(c.Post("/api/settings", "{\"key\":1}", "application/json"), 400, "请求体不是合法 JSON");
  expectPlainError(c.Put("/api/settings", "{}", "application/json"), 405, "只支持 GET/POST");
  expectPlainError(c.Delete("/api/clipboard"), 405, "只支持 GET/POST");
}
