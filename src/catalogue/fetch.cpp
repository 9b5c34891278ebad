#include "catalogue/fetch.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "catalogue/catalog_json.hpp"
#include "formats/text.hpp"

namespace velto {
namespace {

constexpr const char* kUnreachable = "连不上中转站";
constexpr long kMaxRedirects = 10;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reply {
  std::string body;
  bool truncated = false;
  // Status of the last header block and whether it ended: a finished final
  // header block means the reply arrived even if the body read failed later.
  long status = 0;
  bool headersDone = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const size_t n = size * count;
  const size_t room = kCatalogBodyLimit - reply->body.size();
  if (n > room) {
    reply->body.append(data, room);
    reply->truncated = true;
    return 0;  // stops the transfer; what was read is used
  }
  reply->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    reply->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    reply->headersDone = false;
  } else if (line == "\r\n" || line == "\n") {
    reply->headersDone = true;
  }
  return size * count;
}

bool isFollowedOrInterim(long status) {
  return (status >= 100 && status < 200) || status == 301 || status == 302 || status == 303 ||
         status == 307 || status == 308;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

struct Transfer {
  CURLcode code = CURLE_OK;
  std::string detail;  // libcurl's own text, for the codes without words of ours
  std::string location;
  Reply reply;
};

Headers headerList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines)
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  return Headers(list, &curl_slist_free_all);
}

Transfer perform(const RelayRequest& request, const FetchOptions& options) {
  Transfer t;
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) {
    t.code = CURLE_FAILED_INIT;
    t.detail = curl_easy_strerror(t.code);  // says why when libcurl could not be loaded
    return t;
  }
  Headers headers = headerList(request.headers);
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  if (request.post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeLimit.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.reply);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t.reply);
  // A proxy's "200 Connection established" is not the relay's reply.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  t.code = curl_easy_perform(h);
  if (t.code == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.reply.status);
  t.detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(t.code);
  if (char* target = nullptr; curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
    t.location = target;
  return t;
}

// "20 秒"; a limit of less than a second (only tests set one) keeps its fraction.
std::string secondsText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f 秒", static_cast<double>(ms) / 1000.0);
  return text;
}

constexpr const char* kHeaderTooLarge = "中转站回复的头部过大（上限 100 KiB）";

// libcurl gives up on a header line longer than it holds (100 KiB): with a
// code of its own since 8.6, before that as "out of memory" in the middle of
// the headers (after the status line, before their end).
bool headerTooLarge(const Transfer& t) {
  constexpr int kTooLarge = 100;  // CURLE_TOO_LARGE
  return static_cast<int>(t.code) == kTooLarge ||
         (t.code == CURLE_OUT_OF_MEMORY && t.reply.status != 0 && !t.reply.headersDone);
}

// Why no reply came, in the user's words.
std::string transportReason(const Transfer& t, const FetchOptions& options) {
  switch (t.code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "找不到这个域名（检查地址拼写和网络）";
    case CURLE_COULDNT_RESOLVE_PROXY: return "找不到代理服务器的域名";
    case CURLE_COULDNT_CONNECT: return "连接被拒绝或无法建立（检查地址、端口和网络）";
    case CURLE_OPERATION_TIMEDOUT: return secondsText(options.timeLimit) + "内没有回应";
    case CURLE_SSL_CONNECT_ERROR: return "TLS 握手失败";
    case CURLE_PEER_FAILED_VERIFICATION: return "证书校验没有通过";
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return "本机的 TLS 设置有问题";
    case CURLE_TOO_MANY_REDIRECTS: return "重定向次数过多";
    case CURLE_UNSUPPORTED_PROTOCOL: return "重定向到了不支持的协议（只接受 http 和 https）";
    case CURLE_URL_MALFORMAT: return "地址格式不对";
    case CURLE_GOT_NOTHING: return "中转站没回任何内容就断开了连接";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "连接中途断开";
    case CURLE_WEIRD_SERVER_REPLY: return "对方的回复不是 HTTP";
    case CURLE_PARTIAL_FILE: return "回复不完整";
    case CURLE_OUT_OF_MEMORY: return headerTooLarge(t) ? kHeaderTooLarge : "内存不足";
    case CURLE_FAILED_INIT: return t.detail;
    default: return headerTooLarge(t) ? kHeaderTooLarge : "网络错误（" + t.detail + "）";
  }
}

// Whether the final reply's headers arrived, so that a later failure only
// shortened the body.
bool replyArrived(const Transfer& t) {
  if (t.code == CURLE_OK || t.reply.truncated) return true;
  return !t.reply.body.empty() || (t.reply.headersDone && !isFollowedOrInterim(t.reply.status));
}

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
  initCurlOnce();
  Transfer t = perform(request, options);
  RelayReply reply;
  reply.arrived = replyArrived(t);
  reply.status = t.reply.status;
  reply.body = std::move(t.reply.body);
  reply.cut = t.reply.truncated;
  reply.stalled = reply.arrived && t.code == CURLE_OPERATION_TIMEDOUT;
  reply.headerTooLarge = headerTooLarge(t);
  reply.error = transportReason(t, options);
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
