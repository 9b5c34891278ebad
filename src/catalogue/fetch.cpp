#include "catalogue/fetch.hpp"

#include <memory>
#include <mutex>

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
  std::string error;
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
    t.error = curl_easy_strerror(t.code);  // says why when libcurl could not be loaded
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
  if (char* target = nullptr; curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
    t.location = target;
  t.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(t.code);
  return t;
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
  reply.error = std::move(t.error);
  reply.location = std::move(t.location);
  return reply;
}

std::string firstLine(std::string_view text) {
  if (size_t lf = text.find('\n'); lf != std::string_view::npos) return std::string(text.substr(0, lf));
  return std::string(text.substr(0, 200));
}

Result<std::vector<catalogItem>> fetchModels(const std::string& base, const std::string& key,
                                             const FetchOptions& options) {
  if (!httpScheme(base)) return wrapError(kUnreachable, Error{"地址须以 http:// 或 https:// 开头"});
  if (!headerSafe(key)) return wrapError(kUnreachable, Error{"密钥含有换行等控制字符"});
  RelayRequest request;
  request.url = base + "/v1/models";
  request.headers = {"Authorization: Bearer " + key};
  RelayReply reply = sendRelayRequest(request, options);
  if (!reply.arrived) return wrapError(kUnreachable, Error{reply.error});
  if (reply.status != 200) return fail("中转站返回 " + std::to_string(reply.status) + "：" + firstLine(reply.body));
  auto catalog = parseCatalog(reply.body);
  if (!catalog) return wrapError("模型清单解析失败", catalog.error());
  if (catalog->empty()) return fail("中转站模型清单为空");
  return catalog;
}

}  // namespace velto
