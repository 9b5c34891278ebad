#include "catalogue/fetch.hpp"

#include <optional>

#include "catalogue/catalog_json.hpp"
#include "formats/text.hpp"
#include "platform/http_client.hpp"

namespace velto {
namespace {

constexpr const char* kUnreachable = "连不上中转站";

}  // namespace

bool headerSafe(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

bool httpScheme(std::string_view base) {
  const std::string lower = asciiLower(base.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

RelayReply sendRelayRequest(const RelayRequest& request, const FetchOptions& options) {
  HttpReply t = httpSend(HttpRequest{request.url, request.headers, request.body, request.post,
                                     request.followRedirects, options.timeLimit, kCatalogBodyLimit});
  RelayReply reply;
  reply.arrived = t.arrived;
  reply.status = t.status;
  reply.body = std::move(t.body);
  reply.cut = t.cut;
  reply.stalled = t.arrived && t.timedOut;
  reply.headerTooLarge = t.headerTooLarge;
  reply.error = std::move(t.error);
  reply.location = std::move(t.location);
  return reply;
}

std::string firstLine(std::string_view text) {
  if (size_t lf = text.find('\n'); lf != std::string_view::npos) return std::string(text.substr(0, lf));
  return std::string(text.substr(0, 200));
}

namespace {

// The refusal of a catalogue that keeps an id over kMaxModelIdBytes, naming
// the id by its start (cut on a character boundary).
std::optional<Error> overLongId(const std::vector<catalogItem>& items) {
  constexpr size_t kShown = 40;
  for (const auto& item : items) {
    if (item.ID.size() <= kMaxModelIdBytes) continue;
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(item.ID[cut]) & 0xC0) == 0x80) --cut;
    return Error{"中转站有模型 ID 超过 " + std::to_string(kMaxModelIdBytes) + " 字节（" + item.ID.substr(0, cut) +
                 "…），这个工具不写入这样的模型清单"};
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<catalogItem>> fetchModels(const std::string& base, const std::string& key,
                                             const FetchOptions& options) {
  if (!httpScheme(base)) return wrapError(kUnreachable, Error{"地址须以 http:// 或 https:// 开头"});
  if (!headerSafe(key)) return wrapError(kUnreachable, Error{"密钥含有换行等控制字符"});
  if (key.size() > kMaxKeyBytes) return fail(kKeyTooLong);
  RelayRequest request;
  request.url = base + "/v1/models";
  request.headers = {"Authorization: Bearer " + key};
  RelayReply reply = sendRelayRequest(request, options);
  if (reply.headerTooLarge) return fail(reply.error);  // it came, but too large to read
  if (!reply.arrived) return wrapError(kUnreachable, Error{reply.error});
  if (reply.status != 200) return fail("中转站返回 " + std::to_string(reply.status) + "：" + firstLine(reply.body));
  if (reply.cut) return fail(kCatalogTooLarge);
  auto catalog = parseCatalog(reply.body, options.pick);
  reply.body = std::string();  // the items are all that is needed from here on
  // What came before a stall is used when it is a whole catalogue.
  if (!catalog && reply.stalled) return fail("中转站 " + secondsText(options.timeLimit) + "没有回完模型清单");
  if (!catalog) return wrapError("模型清单解析失败", catalog.error());
  if (catalog->listed > kMaxCatalogModels && !options.pick) return fail(kTooManyModels);
  if (auto refusal = overLongId(catalog->items)) return std::unexpected(*refusal);
  if (catalog->listed == 0) return fail("中转站模型清单为空");
  return std::move(catalog->items);
}

}  // namespace velto
