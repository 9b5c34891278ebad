#include "catalogue/probe.hpp"

#include <chrono>

#include "formats/json.hpp"
#include "formats/mask.hpp"
#include "formats/utf8.hpp"

namespace velto {
namespace {

constexpr size_t kMessageLimit = 200;
constexpr const char* kAnthropicVersion = "2023-06-01";

// The first line, at most kMessageLimit bytes, never ending inside a UTF-8 sequence.
std::string clipMessage(std::string_view body) {
  std::string text(body.substr(0, body.find('\n')));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  size_t end = 0;
  while (end < text.size()) {
    char32_t c;
    size_t len = decodeUTF8(text, end, c);
    if (len == 0) len = 1;
    if (end + len > kMessageLimit) break;
    end += len;
  }
  return text.substr(0, end);
}

std::vector<std::string> headersFor(const ProbeTarget& target) {
  std::vector<std::string> headers = {"Content-Type: application/json", "Accept: application/json"};
  if (target.Protocol == "anthropic-messages") {
    headers.push_back(std::string("anthropic-version: ") + kAnthropicVersion);
    headers.push_back(target.APIKeyHeader ? "x-api-key: " + target.Key : "Authorization: Bearer " + target.Key);
  } else {
    headers.push_back("Authorization: Bearer " + target.Key);
  }
  return headers;
}

}  // namespace

std::string probeBody(const ProbeTarget& target) {
  OrderedJson body = OrderedJson::object();
  body["model"] = target.Model;
  if (target.Protocol == "openai-responses") {
    body["input"] = "ping";
    body["max_output_tokens"] = 16;  // the smallest cap the protocol accepts
  } else {
    body["max_tokens"] = 1;
    body["messages"] = OrderedJson::array({{{"role", "user"}, {"content", "ping"}}});
  }
  return encodeJSON(body, -1).value_or("{}");
}

ProbeOutcome probeRelay(const ProbeTarget& target, const FetchOptions& options) {
  ProbeOutcome out;
  if (!httpScheme(target.Endpoint)) {
    out.Message = "连不上中转站：地址须以 http:// 或 https:// 开头";
    return out;
  }
  if (!headerSafe(target.Key)) {
    out.Message = "连不上中转站：密钥含有换行等控制字符";
    return out;
  }
  // A custom key header would follow a redirect to any host; only
  // Authorization is held back by the HTTP client.
  const bool customKeyHeader = target.Protocol == "anthropic-messages" && target.APIKeyHeader;
  RelayRequest request{target.Endpoint, headersFor(target), probeBody(target), true, !customKeyHeader};
  const auto start = std::chrono::steady_clock::now();
  RelayReply reply = sendRelayRequest(request, options);
  out.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!reply.arrived) {
    out.Message = maskKeyIn("连不上中转站：" + reply.error, target.Key);
    return out;
  }
  out.Status = reply.status;
  out.Ok = reply.status >= 200 && reply.status < 300;
  // A relay may quote the key it refused.
  if (!out.Ok) out.Message = clipMessage(maskKeyIn(reply.body.substr(0, reply.body.find('\n')), target.Key));
  return out;
}

}  // namespace velto
