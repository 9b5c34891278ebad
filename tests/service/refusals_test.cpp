// Requests the real binary refuses before touching anything: bodies, keys,
// addresses and apply lists over their limits, and cross-site API calls.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program.hpp"
#include "support/raw_http.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

using namespace velto::testing;

namespace {

// 1 << 20 is 1048576 bytes, so 8 * kMiB is the 8388608-byte body limit.
constexpr size_t kMiB = 1 << 20;

// Members are built in declaration order, and that order matters. The temporary home and the
// missing session bus must exist before the binary starts. The port can only be read once the
// binary is running.
struct Served {
  TempHome home;
  WithoutSessionBus noBus{home.home()};
  Running app{{VELTO_BINARY, "-serve", "-no-browser", "-port", "0"}};
  int port = servedPort(app);

  // Builds a raw request head that ends with its blank line. The framing line gives either
  // Content-Length or chunked encoding. Connection: close makes the server end the reply.
  std::string head(const std::string& path, const std::string& framing) const {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nConnection: close\r\n" + framing + "\r\n";
  }
  // True only when none of the three things a write would create exist in the data directory.
  bool wroteNothing() const {
    return !std::filesystem::exists(home.dataDir() + "/settings.json") &&
           !std::filesystem::exists(home.dataDir() + "/state.json") &&
           !std::filesystem::exists(home.dataDir() + "/backups");
  }
};

// The rest argument goes just before the closing brace, so it must begin with a comma.
std::string json(const std::string& base, const std::string& key, const std::string& rest = "") {
  return R"({"base":")" + base + R"(","key":")" + key + "\"" + rest + "}";
}

}  // namespace

// Exactly 8 MiB passes and one more byte gets 413, both with Content-Length and with chunked
// framing. The 64 MiB case shows the server refuses once the limit is crossed, without reading the
// whole body.
TEST(Refusals, BodiesOverEightMebibytesGet413PlainOrChunked) {
  Served s;
  ASSERT_GT(s.port, 0);
  struct Case {
    std::string path;
    size_t bytes;
    bool chunked;
    int status;
  };
  const Case cases[] = {
      {"/api/ping", 8 * kMiB, false, 204},
      {"/api/ping", 8 * kMiB, true, 204},
      {"/api/ping", 8 * kMiB + 1, false, 413},
      {"/api/ping", 8 * kMiB + 1, true, 413},
      {"/api/settings", 8 * kMiB + 1, true, 413},
      {"/api/apply", 64 * kMiB, true, 413},  // stops at the limit, long before the end
  };
  for (const auto& c : cases) {
    const std::string framing = c.chunked ? "Transfer-Encoding: chunked\r\n"
                                          : "Content-Length: " + std::to_string(c.bytes) + "\r\n";
    const std::string reply = postWhileReading(s.port, s.head(c.path, framing), c.bytes, c.chunked);
    EXPECT_EQ(statusOf(reply), c.status) << c.path << " " << c.bytes << (c.chunked ? " chunked" : "");
    if (c.status == 413) {
      EXPECT_EQ(bodyOf(reply), "请求体过大：上限 8 MiB\n");
    }
  }
  EXPECT_TRUE(s.wroteNothing());
}

// Each value is one past its limit. The key is 4097 bytes against 4096. The base is 8 + 2041 =
// 2049 bytes against 2048. The list holds 65 items against 64. The same length rules apply to GET
// query parameters. Exactly 2048 and 4096 bytes are still saved.
TEST(Refusals, LongKeysAddressesAndApplyListsGet400AndSaveNothing) {
  Served s;
  ASSERT_GT(s.port, 0);
  const std::string key(4097, 'k'), base = "https://" + std::string(2041, 'r');
  std::string items;
  for (int i = 0; i < 65; ++i) items += std::string(i ? "," : "") + R"({"id":"claude-code","model":"m"})";
  struct Case {
    std::string method, target, body, message;
  };
  const Case cases[] = {
      {"POST", "/api/settings", json("https://r", key), "密钥过长：上限 4 KiB"},
      {"POST", "/api/settings", json(base, "sk-1"), "地址过长：上限 2 KiB"},
      {"GET", "/api/models?base=https://r&key=" + key, "", "密钥过长：上限 4 KiB"},
      {"GET", "/api/models?key=sk-1&base=" + base, "", "地址过长：上限 2 KiB"},
      {"POST", "/api/apply", json("https://r", key, R"(,"items":[{"id":"claude-code","model":"m"}])"),
       "密钥过长：上限 4 KiB"},
      {"POST", "/api/apply", json("http://127.0.0.1:1", "sk-1", R"(,"items":[)" + items + "]"),
       "一次最多写入 64 个客户端"},
  };
  for (const auto& c : cases) {
    const std::string reply = request(s.port, c.method, c.target, "", c.body);
    EXPECT_EQ(statusOf(reply), 400) << c.target << " " << c.body.substr(0, 60);
    EXPECT_EQ(bodyOf(reply), c.message + "\n") << c.target;
  }
  EXPECT_TRUE(s.wroteNothing());
  // Right at the limits the settings are saved.
  const std::string atLimit = json("https://" + std::string(2040, 'r'), std::string(4096, 'k'));
  EXPECT_EQ(bodyOf(request(s.port, "POST", "/api/settings", "", atLimit)), "{\"ok\":true,\"saved\":true}\n");
}

// Sec-Fetch-Site values "cross-site" and "same-site" are refused on API paths, in any case. A
// missing header, "same-origin" and "none" are allowed. The page itself is served whatever the
// header says.
TEST(Refusals, CrossSiteApiCallsAreRefusedThePageIsNot) {
  Served s;
  ASSERT_GT(s.port, 0);
  struct Case {
    std::string target, site;
    int status;
  };
  const Case cases[] = {
      {"/api/win/mode", "", 200},           {"/api/win/mode", "same-origin", 200},
      {"/api/win/mode", "none", 200},       {"/api/win/mode", "cross-site", 403},
      {"/api/win/mode", "same-site", 403},  {"/api/models?base=http://127.0.0.1:1&key=k", "cross-site", 403},
      {"/api/ping", "Cross-Site", 403},     {"/", "cross-site", 200},
      {"/?theme=dark", "same-site", 200},
  };
  for (const auto& c : cases) {
    const std::string header = c.site.empty() ? "" : "Sec-Fetch-Site: " + c.site + "\r\n";
    const std::string reply = request(s.port, "GET", c.target, header);
    EXPECT_EQ(statusOf(reply), c.status) << c.target << " " << c.site;
    if (c.status == 403) {
      EXPECT_EQ(bodyOf(reply), "拒绝访问：只接受本机界面页面发来的请求\n");
    }
  }
}
