#include "platform/http_client.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace velto {
namespace {

constexpr long kMaxRedirects = 10;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reply {
  size_t limit = 0;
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
  const size_t room = reply->limit - reply->body.size();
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

Transfer perform(const HttpRequest& request) {
  Transfer t;
  t.reply.limit = request.bodyLimit;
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
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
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

// libcurl gives up on a header line longer than it holds (100 KiB): with a
// code of its own since 8.6, before that as "out of memory" in the middle of
// the headers (after the status line, before their end).
bool headerTooLarge(const Transfer& t) {
  constexpr int kTooLarge = 100;  // CURLE_TOO_LARGE
  return static_cast<int>(t.code) == kTooLarge ||
         (t.code == CURLE_OUT_OF_MEMORY && t.reply.status != 0 && !t.reply.headersDone);
}

// Why no reply came, in the user's words.
std::string transportReason(const Transfer& t, std::chrono::milliseconds limit) {
  switch (t.code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "找不到这个域名（检查地址拼写和网络）";
    case CURLE_COULDNT_RESOLVE_PROXY: return "找不到代理服务器的域名";
    case CURLE_COULDNT_CONNECT: return "连接被拒绝或无法建立（检查地址、端口和网络）";
    case CURLE_OPERATION_TIMEDOUT: return noAnswerText(limit);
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

HttpReply httpSend(const HttpRequest& request) {
  initCurlOnce();
  Transfer t = perform(request);
  HttpReply reply;
  reply.arrived = replyArrived(t);
  reply.status = t.reply.status;
  reply.body = std::move(t.reply.body);
  reply.cut = t.reply.truncated;
  reply.timedOut = t.code == CURLE_OPERATION_TIMEDOUT;
  reply.headerTooLarge = headerTooLarge(t);
  reply.error = transportReason(t, request.timeLimit);
  reply.location = std::move(t.location);
  return reply;
}

}  // namespace velto
