// The relay requests on WinHTTP: replies, the body limit, redirects (and the
// key never following one to another host), the time limit and the reasons.
#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "support/canned_server.hpp"

namespace velto {
namespace {

using testing::CannedServer;
using namespace std::chrono_literals;

std::string reply(const std::string& status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.headers = {"Authorization: Bearer sk-1", "X-Extra: yes"};
  r.timeLimit = 5000ms;
  r.bodyLimit = 1024;
  return r;
}

TEST(WinHttp, AReplyComesBackWithItsStatusBodyAndTheHeadersSent) {
  CannedServer relay(reply("404 Not Found", "no such model"));
  const HttpReply r = httpSend(get(relay.url("/v1/models")));
  EXPECT_TRUE(r.arrived) << r.error;
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "no such model");
  EXPECT_FALSE(r.cut);
  ASSERT_EQ(relay.heads().size(), 1u);
  const std::string head = relay.heads()[0];
  EXPECT_TRUE(head.starts_with("GET /v1/models HTTP/1.1")) << head;
  EXPECT_NE(head.find("Authorization: Bearer sk-1"), std::string::npos) << head;
  EXPECT_NE(head.find("X-Extra: yes"), std::string::npos) << head;
}

TEST(WinHttp, ABodyPastTheLimitIsCut) {
  CannedServer relay(reply("200 OK", std::string(5000, 'x')));
  HttpRequest request = get(relay.url("/"));
  request.bodyLimit = 100;
  const HttpReply r = httpSend(request);
  EXPECT_TRUE(r.arrived);
  EXPECT_TRUE(r.cut);
  EXPECT_EQ(r.body, std::string(100, 'x'));
}

TEST(WinHttp, RedirectsAreFollowedWithoutTheKeyToAnotherHostOrReportedWhenNotFollowed) {
  CannedServer target(reply("200 OK", "moved here"));
  CannedServer relay(reply("302 Found", "", "Location: " + target.url("/v1/models") + "\r\n"));
  HttpReply followed = httpSend(get(relay.url("/v1/models")));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "moved here");
  ASSERT_EQ(target.heads().size(), 1u);
  EXPECT_EQ(target.heads()[0].find("Authorization"), std::string::npos) << target.heads()[0];
  EXPECT_NE(target.heads()[0].find("X-Extra: yes"), std::string::npos);

  HttpRequest request = get(relay.url("/v1/models"));
  request.followRedirects = false;
  const HttpReply stopped = httpSend(request);
  EXPECT_TRUE(stopped.arrived);
  EXPECT_EQ(stopped.status, 302);
  EXPECT_EQ(stopped.location, target.url("/v1/models"));
  EXPECT_EQ(target.heads().size(), 1u);

  CannedServer loop(reply("307 Temporary Redirect", "", "Location: /again\r\n"));
  const HttpReply endless = httpSend(get(loop.url("/")));
  EXPECT_FALSE(endless.arrived);
  EXPECT_EQ(endless.error, "重定向次数过多");
}

TEST(WinHttp, APostSeeOtherBecomesAGet) {
  CannedServer target(reply("200 OK", "done"));
  CannedServer relay(reply("303 See Other", "", "Location: " + target.url("/result") + "\r\n"));
  HttpRequest request = get(relay.url("/v1/messages"));
  request.post = true;
  request.body = R"({"model":"m"})";
  const HttpReply r = httpSend(request);
  EXPECT_EQ(r.body, "done");
  ASSERT_EQ(relay.heads().size(), 1u);
  EXPECT_TRUE(relay.heads()[0].starts_with("POST /v1/messages")) << relay.heads()[0];
  ASSERT_EQ(target.heads().size(), 1u);
  EXPECT_TRUE(target.heads()[0].starts_with("GET /result")) << target.heads()[0];
}

TEST(WinHttp, FailuresSayWhyInChinese) {
  CannedServer slow(reply("200 OK", "late"), 1500ms);
  HttpRequest request = get(slow.url("/"));
  request.timeLimit = 300ms;
  const HttpReply late = httpSend(request);
  EXPECT_FALSE(late.arrived);
  EXPECT_TRUE(late.timedOut);
  EXPECT_EQ(late.error, "0.3 秒内没有回应");

  std::string closedPort;
  {
    CannedServer gone(reply("200 OK", ""));
    closedPort = gone.url("/");
  }
  const HttpReply refused = httpSend(get(closedPort));
  EXPECT_FALSE(refused.arrived);
  EXPECT_EQ(refused.error, "连接被拒绝或无法建立（检查地址、端口和网络）");

  const HttpReply ftp = httpSend(get("ftp://127.0.0.1/"));
  EXPECT_FALSE(ftp.arrived);
  EXPECT_EQ(ftp.error, "地址格式不对");
}

}  // namespace
}  // namespace velto
