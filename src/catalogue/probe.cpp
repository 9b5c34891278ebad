#include "catalogue/probe.hpp"

#include <algorithm>
#include <chrono>

#include "formats/json.hpp"
#include "formats/mask.hpp"
#include "formats/text.hpp"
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
    if (!target.APIKeyHeader && !target.APIKeyBeside.empty()) headers.push_back("x-api-key: " + target.APIKeyBeside);
  } else {
    headers.push_back("Authorization: Bearer " + target.Key);
  }
  return headers;
}

std::string maskedKeys(std::string text, const ProbeTarget& target) {
  text = maskKeyIn(text, target.Key);
  return target.APIKeyBeside.empty() ? text : maskKeyIn(text, target.APIKeyBeside);
}

// Scheme, host and port of an absolute http(s) address ("" when it has none).
struct urlOrigin {
  std::string scheme, host, port;
  bool operator==(const urlOrigin&) const = default;
};

urlOrigin originOf(std::string_view url) {
  urlOrigin o;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return o;
  o.scheme = asciiLower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);  // user:password@
  const size_t close = rest.rfind(']');  // [::1]:8080
  const size_t portColon = rest.rfind(':');
  const bool hasPort = portColon != std::string_view::npos && (close == std::string_view::npos || portColon > close);
  o.host = asciiLower(hasPort ? rest.substr(0, portColon) : rest);
  o.port = hasPort ? std::string(rest.substr(portColon + 1)) : "";
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : "80";
  return o;
}

// The host (with its port when that is not the scheme's own) for a message.
std::string shownHost(const urlOrigin& o) {
  const bool ownPort = o.port == (o.scheme == "https" ? "443" : "80");
  return ownPort ? o.host : o.host + ":" + o.port;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxRedirects = 10;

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
  if (!headerSafe(target.Key) || !headerSafe(target.APIKeyBeside)) {
    out.Message = "连不上中转站：密钥含有换行等控制字符";
    return out;
  }
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  RelayRequest request{target.Endpoint, headersFor(target), probeBody(target), true, false};
  RelayReply reply;
  for (int hop = 0;; ++hop) {
    reply = sendRelayRequest(request, FetchOptions{std::max(options.timeLimit - elapsed(), std::chrono::milliseconds(1))});
    if (!reply.arrived || !isRedirect(reply.status) || reply.location.empty() || hop == kMaxRedirects) break;
    const urlOrigin to = originOf(reply.location);
    if (to != originOf(request.url) || !httpScheme(reply.location)) {
      out.Ms = elapsed().count();
      out.Status = reply.status;
      out.Message = "中转站把请求转到了 " + shownHost(to) + "，密钥不会跟过去";
      return out;
    }
    // As fetch does: 303, and 301 or 302 after a POST, go on as GET.
    if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && request.post)) {
      request.post = false;
      request.body.clear();
    }
    request.url = reply.location;
  }
  out.Ms = elapsed().count();
  if (!reply.arrived) {
    out.Message = maskedKeys("连不上中转站：" + reply.error, target);
    return out;
  }
  out.Status = reply.status;
  out.Ok = reply.status >= 200 && reply.status < 300;
  // A relay may quote the key it refused.
  if (!out.Ok) out.Message = clipMessage(maskedKeys(reply.body.substr(0, reply.body.find('\n')), target));
  return out;
}

}  // namespace velto
