#include <gtest/gtest.h>

#include "catalogue/fetch.hpp"
#include "support/relay_stub.hpp"

namespace velto {
namespace {

using testing::closedPort;
using testing::RelayStub;
using namespace std::chrono_literals;

constexpr const char* kKey = "sk-secret-key-123";

std::string failure(const Result<std::vector<catalogItem>>& got) {
  EXPECT_FALSE(got) << "expected a failure";
  if (got) return "";
  EXPECT_EQ(got.error().message.find(kKey), std::string::npos) << "key leaked: " << got.error().message;
  return got.error().message;
}

TEST(FetchModels, SendsTheKeyAsBearerAndReadsTheCatalogue) {
  RelayStub relay;
  relay.respond(200, R"({"data":[{"id":"gpt-5","credits":" 1x ","supports_images":false},{"id":"gpt-5"}]})");
  auto got = fetchModels(relay.base(), kKey);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Credits, "1x");
  EXPECT_EQ((*got)[0].SupportsImages, std::optional<bool>(false));
  EXPECT_EQ(relay.lastAuthorization(), std::string("Bearer ") + kKey);
  EXPECT_EQ(relay.lastPath(), "/v1/models");
  EXPECT_EQ(relay.requestCount(), 1);
}

TEST(FetchModels, AppendsToABaseThatHasAPath) {
  RelayStub relay;
  ASSERT_TRUE(fetchModels(relay.base() + "/openai", kKey));
  EXPECT_EQ(relay.lastPath(), "/openai/v1/models");
}

TEST(FetchModels, RelayRepliesMapToTheirMessages) {
  const std::string longLine(300, 'x');
  const std::string bigText(kCatalogBodyLimit + 1024, 'y');
  struct Case {
    int status;
    std::string body;
    std::string want;
    bool prefixOnly = false;  // the parser's text follows
  } cases[] = {
      {401, "invalid key\nsecond line\nthird", "中转站返回 401：invalid key"},
      {500, longLine, "中转站返回 500：" + longLine.substr(0, 200)},
      {404, "", "中转站返回 404："},
      {503, "\nafter a blank first line", "中转站返回 503："},
      {201, R"({"data":[{"id":"a"}]})", "中转站返回 201：{\"data\":[{\"id\":\"a\"}]}"},
      {500, bigText, "中转站返回 500：" + bigText.substr(0, 200)},
      {200, R"({"data":[]})", "中转站模型清单为空"},
      {200, R"({"object":"list"})", "中转站模型清单为空"},
      {200, R"({"data":[{"id":""},null]})", "中转站模型清单为空"},
      {200, R"({"data":[{"id":"a","credits":1}]})", "模型清单解析失败：", true},
      {200, R"({"data":[{"id":"a","context_length":128000.5}]})", "模型清单解析失败：", true},
      {200, "<html>gateway</html>", "模型清单解析失败：", true},
      {200, R"({"data":[{"id":"a","credits":")" + bigText + R"("}]})", "模型清单解析失败：", true},
  };
  RelayStub relay;
  for (const auto& c : cases) {
    relay.respond(c.status, c.body);
    std::string got = failure(fetchModels(relay.base(), kKey));
    if (c.prefixOnly) {
      EXPECT_TRUE(got.starts_with(c.want)) << c.status << " -> " << got;
      EXPECT_GT(got.size(), c.want.size()) << "status " << c.status << " -> " << got;
    } else {
      EXPECT_EQ(got, c.want) << "status " << c.status;
    }
  }
}

// Pads a valid one-model catalogue to exactly `size` bytes.
std::string catalogueOfSize(size_t size) {
  const std::string head = R"({"data":[{"id":"a","credits":")";
  const std::string tail = R"("}]})";
  return head + std::string(size - head.size() - tail.size(), 'z') + tail;
}

TEST(FetchModels, BodyIsReadUpToFourMebibytes) {
  RelayStub relay;
  relay.respond(200, catalogueOfSize(kCatalogBodyLimit));
  auto got = fetchModels(relay.base(), kKey);
  ASSERT_TRUE(got) << got.error().message.substr(0, 200);
  EXPECT_EQ((*got)[0].Credits.size(), kCatalogBodyLimit - 34);

  relay.respond(200, catalogueOfSize(kCatalogBodyLimit + 1));
  std::string cut = failure(fetchModels(relay.base(), kKey));
  EXPECT_TRUE(cut.starts_with("模型清单解析失败：")) << cut;
}

TEST(FetchModels, SlowRelayHitsTheTimeLimit) {
  RelayStub relay;
  relay.delay(5s);
  const auto started = std::chrono::steady_clock::now();
  std::string got = failure(fetchModels(relay.base(), kKey, FetchOptions{300ms}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_TRUE(got.starts_with("连不上中转站：")) << got;
  EXPECT_NE(got.find("imed out"), std::string::npos) << got;  // the transport's own words
}

TEST(FetchModels, ABodyCutShortByTheLimitIsStillRead) {
  RelayStub relay;
  relay.respondThenStall(200, R"({"data":[{"id":"partial"}]})");
  auto got = fetchModels(relay.base(), kKey, FetchOptions{500ms});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)[0].ID, "partial");

  relay.respondThenStall(200, R"({"data":[{"id":"part)");
  std::string broken = failure(fetchModels(relay.base(), kKey, FetchOptions{500ms}));
  EXPECT_TRUE(broken.starts_with("模型清单解析失败：")) << broken;

  // The headers arrived, so the relay's answer counts, not the time-out.
  relay.respondThenStall(200, "");
  std::string empty = failure(fetchModels(relay.base(), kKey, FetchOptions{300ms}));
  EXPECT_TRUE(empty.starts_with("模型清单解析失败：")) << empty;
  relay.respondThenStall(401, "denied");
  EXPECT_EQ(failure(fetchModels(relay.base(), kKey, FetchOptions{300ms})), "中转站返回 401：denied");
}

TEST(FetchModels, FollowsRedirectsOverHttpOnly) {
  RelayStub relay;
  relay.route("/v1/models", 302, "", {{"Location", "/moved"}});
  relay.route("/moved", 200, R"({"data":[{"id":"moved"}]})");
  auto got = fetchModels(relay.base(), kKey);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)[0].ID, "moved");
  EXPECT_EQ(relay.lastAuthorization(), std::string("Bearer ") + kKey);  // same host keeps the key

  // Another host never sees the key.
  RelayStub other;
  relay.route("/v1/models", 307, "", {{"Location", "http://localhost:" + std::to_string(other.port()) + "/v1/models"}});
  ASSERT_TRUE(fetchModels(relay.base(), kKey));
  EXPECT_EQ(other.requestCount(), 1);
  EXPECT_EQ(other.lastAuthorization(), "");

  // A redirect whose target does not answer is no reply at all.
  relay.route("/v1/models", 301, "", {{"Location", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}});
  EXPECT_TRUE(failure(fetchModels(relay.base(), kKey)).starts_with("连不上中转站："));

  relay.route("/v1/models", 302, "", {{"Location", "file:///etc/passwd"}});
  EXPECT_TRUE(failure(fetchModels(relay.base(), kKey)).starts_with("连不上中转站："));

  relay.route("/v1/models", 302, "", {{"Location", "/v1/models"}});
  EXPECT_TRUE(failure(fetchModels(relay.base(), kKey)).starts_with("连不上中转站："));
}

TEST(FetchModels, UnreachableOrUnusableAddressesFailBeforeAnyReply) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
  for (const std::string& base : {closed, std::string("file:///etc"), std::string("ftp://127.0.0.1"),
                                  std::string("127.0.0.1:1"), std::string(" http://127.0.0.1:1"),
                                  std::string("http://bad host.invalid"), std::string("")}) {
    std::string got = failure(fetchModels(base, kKey));
    EXPECT_TRUE(got.starts_with("连不上中转站：")) << base << " -> " << got;
    EXPECT_GT(got.size(), std::string("连不上中转站：").size()) << base;
  }
}

TEST(FetchModels, KeysThatWouldSplitTheHeaderAreRefused) {
  RelayStub relay;
  for (const std::string& key : {std::string("sk\r\nX-Injected: 1"), std::string("sk\nx"), std::string("sk\0x", 4)}) {
    std::string got = failure(fetchModels(relay.base(), key));
    EXPECT_TRUE(got.starts_with("连不上中转站：")) << got;
  }
  EXPECT_EQ(relay.requestCount(), 0);
  ASSERT_TRUE(fetchModels(relay.base(), "sk\twith tab"));
}

TEST(FirstLine, CutsAtTheFirstLineFeedOrAt200Bytes) {
  EXPECT_EQ(firstLine("a\nb"), "a");
  EXPECT_EQ(firstLine("a\r\nb"), "a\r");
  EXPECT_EQ(firstLine(""), "");
  EXPECT_EQ(firstLine(std::string(200, 'x')), std::string(200, 'x'));
  EXPECT_EQ(firstLine(std::string(201, 'x')), std::string(200, 'x'));
  EXPECT_EQ(firstLine(std::string(300, 'x') + "\nrest"), std::string(300, 'x'));
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(FetchModels, TakesTheProxyFromTheEnvironment) {
  testing::RelayStub proxy;
  proxy.respond(200, R"({"data":[{"id":"via-proxy"}]})");
  for (const char* variable : {"http_proxy", "ALL_PROXY"}) {
    ScopedEnv env(variable, proxy.base());
    auto got = fetchModels("http://relay.invalid", kKey);
    ASSERT_TRUE(got) << variable << ": " << got.error().message;
    EXPECT_EQ((*got)[0].ID, "via-proxy");
    EXPECT_EQ(proxy.lastAuthorization(), std::string("Bearer ") + kKey);
  }
  EXPECT_EQ(proxy.requestCount(), 2);
}

}  // namespace
}  // namespace velto
