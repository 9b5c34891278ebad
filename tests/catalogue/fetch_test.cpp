#include <gtest/gtest.h>

#include <algorithm>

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
      {200, R"({"data":[{"id":"a","credits":")" + bigText + R"("}]})", "模型清单超过 4 MiB 上限"},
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
  EXPECT_EQ(failure(fetchModels(relay.base(), kKey)), "模型清单超过 4 MiB 上限");
}

TEST(FetchModels, SlowRelayHitsTheTimeLimit) {
  RelayStub relay;
  relay.delay(5s);
  const auto started = std::chrono::steady_clock::now();
  std::string got = failure(fetchModels(relay.base(), kKey, FetchOptions{300ms}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(got, "连不上中转站：0.3 秒内没有回应");
}

TEST(FetchModels, ARelayThatStallsAfterItsHeadersIsNamed) {
  RelayStub relay;
  // What came before the stall is used when it is a whole catalogue.
  relay.respondThenStall(200, R"({"data":[{"id":"partial"}]})");
  auto got = fetchModels(relay.base(), kKey, FetchOptions{500ms});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)[0].ID, "partial");

  for (const std::string& head : {std::string(R"({"data":[{"id":"part)"), std::string()}) {
    relay.respondThenStall(200, head);
    EXPECT_EQ(failure(fetchModels(relay.base(), kKey, FetchOptions{300ms})), "中转站 0.3 秒没有回完模型清单");
  }
  // The headers arrived, so the relay's answer counts, not the time-out.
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

// Whether the text holds a character outside ASCII: the reasons are Chinese,
// never the transport's bare English.
bool saysItInChinese(const std::string& text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

TEST(FetchModels, UnreachableOrUnusableAddressesFailBeforeAnyReply) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
  EXPECT_EQ(failure(fetchModels(closed, kKey)), "连不上中转站：连接被拒绝或无法建立（检查地址、端口和网络）");
  for (const std::string& base : {closed, std::string("file:///etc"), std::string("ftp://127.0.0.1"),
                                  std::string("127.0.0.1:1"), std::string(" http://127.0.0.1:1"),
                                  std::string("http://bad host.invalid"), std::string("")}) {
    std::string got = failure(fetchModels(base, kKey));
    EXPECT_TRUE(got.starts_with("连不上中转站：")) << base << " -> " << got;
    EXPECT_TRUE(saysItInChinese(got.substr(std::string("连不上中转站：").size()))) << base << " -> " << got;
  }
}

TEST(FetchModels, OversizedRepliesAndKeysGetASizeMessage) {
  RelayStub relay;
  relay.respond(200, R"({"data":[{"id":"a"}]})", {{"X-Padding", std::string(10 << 20, 'h')}});
  EXPECT_EQ(failure(fetchModels(relay.base(), kKey)), "中转站回复的头部过大（上限 100 KiB）");

  const int before = relay.requestCount();
  EXPECT_EQ(failure(fetchModels(relay.base(), std::string(kMaxKeyBytes + 1, 'k'))), "密钥过长：上限 4 KiB");
  EXPECT_EQ(relay.requestCount(), before);
}

// n models with ids m0, m1, ...
std::string catalogueOf(int n) {
  std::string body = R"({"data":[)";
  for (int i = 0; i < n; ++i) body += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + R"("})";
  return body + "]}";
}

TEST(FetchModels, MoreThanFiveThousandModelsAreRefusedUnlessAWritePicksFewer) {
  RelayStub relay;
  relay.respond(200, catalogueOf(kMaxCatalogModels));
  auto all = fetchModels(relay.base(), kKey);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(all->size(), kMaxCatalogModels);

  relay.respond(200, catalogueOf(kMaxCatalogModels + 1));
  EXPECT_EQ(failure(fetchModels(relay.base(), kKey)), "中转站的模型超过 5000 个，这个工具一次只写入 5000 个以内");

  const ModelPick pick = {"m5000", "m7", "gone"};
  auto picked = fetchModels(relay.base(), kKey, {.pick = &pick});
  ASSERT_TRUE(picked) << picked.error().message;
  ASSERT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].ID, "m7");
  EXPECT_EQ((*picked)[1].ID, "m5000");

  // None of the picked models listed: an empty list, for the caller to refuse.
  const ModelPick absent = {"gone"};
  auto none = fetchModels(relay.base(), kKey, {.pick = &absent});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
}

TEST(FetchModels, IdsLongerThanAnyRelayGivesAreRefused) {
  RelayStub relay;
  const std::string longest(kMaxModelIdBytes, 'a');
  relay.respond(200, R"({"data":[{"id":"m1"},{"id":")" + longest + R"("}]})");
  auto kept = fetchModels(relay.base(), kKey);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->back().ID, longest);

  relay.respond(200, R"({"data":[{"id":"m1"},{"id":")" + longest + R"(b"}]})");
  EXPECT_EQ(failure(fetchModels(relay.base(), kKey)),
            "中转站有模型 ID 超过 256 字节（" + std::string(40, 'a') + "…），这个工具不写入这样的模型清单");
  // The id is named by whole characters (three bytes each here).
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "模";
  relay.respond(200, R"({"data":[{"id":")" + wide + R"("}]})");
  std::string shown;
  for (int i = 0; i < 13; ++i) shown += "模";
  EXPECT_EQ(failure(fetchModels(relay.base(), kKey)), "中转站有模型 ID 超过 256 字节（" + shown + "…），这个工具不写入这样的模型清单");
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

