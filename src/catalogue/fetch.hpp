#pragma once
// Fetching the relay's model catalogue: GET <base>/v1/models with the key as a
// Bearer token.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalog_item.hpp"
#include "catalogue/catalog_json.hpp"
#include "platform/error.hpp"

namespace velto {

inline constexpr size_t kCatalogBodyLimit = 4 * 1024 * 1024;
// A key is a few dozen characters; anything this long is something else.
inline constexpr size_t kMaxKeyBytes = 4u << 10;

inline constexpr const char* kCatalogTooLarge = "模型清单超过 4 MiB 上限";
inline constexpr const char* kTooManyModels = "中转站的模型超过 5000 个，这个工具一次只写入 5000 个以内";
inline constexpr const char* kKeyTooLong = "密钥过长：上限 4 KiB";
// Model ids are written into every client file, several times each: ids
// longer than any relay gives would multiply the files and the memory a
// write takes.
inline constexpr size_t kMaxModelIdBytes = 256;

struct FetchOptions {
  // Connecting, sending and reading headers and body together.
  std::chrono::milliseconds timeLimit{20'000};
  // The models a write asks for: a catalogue of more than kMaxCatalogModels
  // is then cut down to them instead of refused.
  const ModelPick* pick = nullptr;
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
  bool cut = false;      // the body went on past kCatalogBodyLimit
  bool stalled = false;  // the time ran out while the body was still coming
  bool headerTooLarge = false;  // a header line longer than libcurl holds
  std::string error;     // why the transfer failed, in the user's words
  std::string location;  // where a redirect that was not followed points (absolute), else ""
};

RelayReply sendRelayRequest(const RelayRequest& request, const FetchOptions& options = {});

// Whether a text can travel as a header value (no line breaks or other control characters).
bool headerSafe(std::string_view value);
// Whether an address starts with http:// or https://, in any letter case.
bool httpScheme(std::string_view base);

// base: trimmed, without trailing "/". Fails with one of
// "连不上中转站：…", "中转站回复的头部过大（上限 100 KiB）",
// "中转站返回 <status>：<first line>", "中转站 20 秒没有回完模型清单",
// kCatalogTooLarge, "模型清单解析失败：…", kTooManyModels (without a pick),
// "中转站有模型 ID 超过 256 字节（<its start>…），这个工具不写入这样的模型清单",
// "中转站模型清单为空". The key goes only into the Authorization header.
Result<std::vector<catalogItem>> fetchModels(const std::string& base, const std::string& key,
                                             const FetchOptions& options = {});

// Up to the first line feed; without one, the whole text or its first 200 bytes.
std::string firstLine(std::string_view text);

}  // namespace velto
