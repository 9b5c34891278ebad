#pragma once
// Fetching the relay's model catalogue: GET <base>/v1/models with the key as a
// Bearer token.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalog_item.hpp"
#include "platform/error.hpp"

namespace velto {

inline constexpr size_t kCatalogBodyLimit = 4 * 1024 * 1024;

struct FetchOptions {
  // Connecting, sending and reading headers and body together.
  std::chrono::milliseconds timeLimit{20'000};
};

// One request to the relay: GET, or POST of body; each header a whole
// "Name: value" line. Redirects are followed within http and https only, and
// an Authorization header never goes to another host than the first.
struct RelayRequest {
  std::string url;
  std::vector<std::string> headers;
  std::string body;
  bool post = false;
  bool followRedirects = true;
};

struct RelayReply {
  bool arrived = false;  // a final reply's headers came back; otherwise error says why
  long status = 0;
  std::string body;      // at most kCatalogBodyLimit bytes
  std::string error;     // the transport's error text
  std::string location;  // where a redirect that was not followed points (absolute), else ""
};

RelayReply sendRelayRequest(const RelayRequest& request, const FetchOptions& options = {});

// Whether a text can travel as a header value (no line breaks or other control characters).
bool headerSafe(std::string_view value);
// Whether an address starts with http:// or https://, in any letter case.
bool httpScheme(std::string_view base);

// base: trimmed, without trailing "/". Fails with one of
// "连不上中转站：…", "中转站返回 <status>：<first line>", "模型清单解析失败：…",
// "中转站模型清单为空". The key goes only into the Authorization header.
Result<std::vector<catalogItem>> fetchModels(const std::string& base, const std::string& key,
                                             const FetchOptions& options = {});

// Up to the first line feed; without one, the whole text or its first 200 bytes.
std::string firstLine(std::string_view text);

}  // namespace velto
