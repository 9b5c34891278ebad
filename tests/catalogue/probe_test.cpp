// The smallest real request, against the relay stand-in, per protocol.
#include "catalogue/probe.hpp"

#include <gtest/gtest.h>

#include "formats/json.hpp"
#include "support/relay_stub.hpp"

namespace velto {
namespace {

using testing::closedPort;
using testing::RelayStub;
using namespace std::chrono_literals;

constexpr const char* kKey = "sk-probe-0123456789";

struct ProtocolCase {
  const char* protocol;
  const char* path;
  bool apiKeyHeader;
  const char* keyHeader;
  const char* keyValue;
  Json body;
};

const std::vector<ProtocolCase>& protocolCases() {
  static const std::vector<ProtocolCase> cases = {
      {"anthropic-messages", "/v1/messages", false, "Authorization", "Bearer sk-probe-0123456789",
       {{"model", "m1"}, {"max_tokens", 1}, {"messages", {{{"role", "user"}, {"content", "ping"}}}}}},
      {"anthropic-messages", "/v1/messages", true, "x-api-key", "sk-probe-0123456789",
       {{"model", "m1"}, {"max_tokens", 1}, {"messages", {{{"role", "user"}, {"content", "ping"}}}}}},
      {"openai-chat", "/v1/chat/completions", false, "Authorization", "Bearer sk-probe-0123456789",
       {{"model", "m1"}, {"max_tokens", 1}, {"messages", {{{"role", "user"}, {"content", "ping"}}}}}},
      {"openai-responses", "/v1/responses", false, "Authorization", "Bearer sk-probe-0123456789",
       {{"model", "m1"}, {"input", "ping"}, {"max_output_tokens", 16}}},
  };
  return cases;
}

ProbeTarget targetFor(const RelayStub& relay, const ProtocolCase& c) {
  return {c.protocol, relay.base() + c.path, kKey, "m1", c.apiKeyHeader};
}

}  // namespace

TEST(Probe, SendsWhatTheClientWouldAndReadsTheStatus) {
  for (const auto& c : protocolCases()) {
    SCOPED_TRACE(std::string(c.protocol) + (c.apiKeyHeader ? " x-api-key" : ""));
    RelayStub relay;
    relay.route(c.path, 200, R"({"id":"x"})");
    ProbeOutcome ok = probeRelay(targetFor(relay, c));
    EXPECT_TRUE(ok.Ok);
    EXPECT_EQ(ok.Status, 200);
    EXPECT_EQ(ok.Message, "");
    EXPECT_EQ(relay.lastMethod(), "POST");
    EXPECT_EQ(relay.lastPath(), c.path);
    EXPECT_EQ(relay.lastHeader(c.keyHeader), c.keyValue);
    EXPECT_EQ(Json::parse(relay.lastBody()), c.body);
    EXPECT_EQ(relay.lastHeader("Content-Type"), "application/json");
    const bool anthropic = std::string(c.protocol) == "anthropic-messages";
    EXPECT_EQ(relay.lastHeader("anthropic-version"), anthropic ? "2023-06-01" : "");
    // Exactly one way of sending the key.
    EXPECT_EQ(relay.lastHeader("Authorization").empty(), c.apiKeyHeader);
    EXPECT_EQ(relay.lastHeader("x-api-key").empty(), !c.apiKeyHeader);

    relay.route(c.path, 400, "{\"error\":\"model m1 not allowed for sk-probe-0123456789\"}\nsecond line");
    ProbeOutcome refused = probeRelay(targetFor(relay, c));
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.Status, 400);
    EXPECT_EQ(refused.Message, "{\"error\":\"model m1 not allowed for sk-…6789\"}");
  }
}

TEST(Probe, UnreachableSlowAndMalformedTargets) {
  const auto& chat = protocolCases()[2];
  ProbeOutcome closed = probeRelay({chat.protocol, "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/x", kKey, "m1"});
  EXPECT_EQ(closed.Status, 0);
  EXPECT_FALSE(closed.Ok);
  EXPECT_TRUE(closed.Message.starts_with("连不上中转站：")) << closed.Message;

  RelayStub slow;
  slow.delay(2s);
  ProbeOutcome late = probeRelay(targetFor(slow, chat), FetchOptions{200ms});
  EXPECT_EQ(late.Status, 0);
  EXPECT_FALSE(late.Ok);
  EXPECT_LT(late.Ms, 1500);
  EXPECT_TRUE(late.Message.starts_with("连不上中转站：")) << late.Message;

  EXPECT_EQ(probeRelay({chat.protocol, "file:///etc/passwd", kKey, "m1"}).Message,
            "连不上中转站：地址须以 http:// 或 https:// 开头");
  EXPECT_EQ(probeRelay({chat.protocol, slow.base(), "sk\r\nX-Evil: 1", "m1"}).Message,
            "连不上中转站：密钥含有换行等控制字符");
}

TEST(Probe, AKeyBesideTheBearerTokenGoesAsXApiKeyAndNeverShows) {
  RelayStub relay;
  relay.route("/v1/messages", 401, "bad keys: sk-probe-0123456789 and sk-beside-9876543210");
  ProbeTarget target = targetFor(relay, protocolCases()[0]);
  target.APIKeyBeside = "sk-beside-9876543210";
  ProbeOutcome out = probeRelay(target);
  EXPECT_EQ(relay.lastHeader("Authorization"), "Bearer sk-probe-0123456789");
  EXPECT_EQ(relay.lastHeader("x-api-key"), "sk-beside-9876543210");
  EXPECT_EQ(out.Message, "bad keys: sk-…6789 and sk-…3210");
  target.APIKeyBeside = "sk\nX-Evil: 1";
  EXPECT_EQ(probeRelay(target).Message, "连不上中转站：密钥含有换行等控制字符");
}

// A redirect within the relay's own scheme, host and port is followed with the
// keys; one anywhere else fails, since the client's HTTP library would not
// take the Authorization header there.
TEST(Probe, ARedirectElsewhereIsNotAPass) {
  RelayStub relay, other;
  other.route("/v1/chat/completions", 200, "{}");
  relay.route("/v1/chat/completions", 307, "", {{"Location", other.base() + "/v1/chat/completions"}});
  ProbeOutcome moved = probeRelay(targetFor(relay, protocolCases()[2]));
  EXPECT_FALSE(moved.Ok);
  EXPECT_EQ(moved.Status, 307);
  EXPECT_EQ(moved.Message, "中转站把请求转到了 127.0.0.1:" + std::to_string(other.port()) + "，密钥不会跟过去");
  EXPECT_EQ(other.requestCount(), 0);

  relay.route("/v1/chat/completions", 308, "", {{"Location", "/v2/chat/completions"}});
  relay.route("/v2/chat/completions", 200, "{}");
  ProbeOutcome same = probeRelay(targetFor(relay, protocolCases()[2]));
  EXPECT_TRUE(same.Ok) << same.Message;
  EXPECT_EQ(relay.lastPath(), "/v2/chat/completions");
  EXPECT_EQ(relay.lastMethod(), "POST");
  EXPECT_EQ(relay.lastHeader("Authorization"), "Bearer sk-probe-0123456789");

  // As fetch does, a 302 after a POST goes on as GET.
  relay.route("/v1/chat/completions", 302, "", {{"Location", "/v2/chat/completions"}});
  EXPECT_TRUE(probeRelay(targetFor(relay, protocolCases()[2])).Ok);
  EXPECT_EQ(relay.lastMethod(), "GET");
}

TEST(Probe, LongErrorLinesAreCutOnACharacterBoundary) {
  RelayStub relay;
  std::string body = "x";
  for (int i = 0; i < 100; ++i) body += "错";  // 1 + 300 bytes, no line feed
  relay.route("/v1/chat/completions", 500, body);
  ProbeOutcome out = probeRelay(targetFor(relay, protocolCases()[2]));
  EXPECT_EQ(out.Status, 500);
  EXPECT_EQ(out.Message, body.substr(0, 199));  // 200 would split a character
}

}  // namespace velto
