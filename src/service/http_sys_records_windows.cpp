#include "service/http_sys.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "service/request_head.hpp"

namespace velto {
namespace {

// In the order of HTTP_HEADER_ID: the first 20 are shared by requests and
// replies, the rest differ.
constexpr std::array<const char*, HttpHeaderRequestMaximum> kRequestHeaders = {
    "Cache-Control", "Connection", "Date", "Keep-Alive", "Pragma", "Trailer", "Transfer-Encoding",
    "Upgrade", "Via", "Warning", "Allow", "Content-Length", "Content-Type", "Content-Encoding",
    "Content-Language", "Content-Location", "Content-MD5", "Content-Range", "Expires", "Last-Modified",
    "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization", "Cookie",
    "Expect", "From", "Host", "If-Match", "If-Modified-Since", "If-None-Match", "If-Range",
    "If-Unmodified-Since", "Max-Forwards", "Proxy-Authorization", "Referer", "Range", "TE",
    "Translate", "User-Agent"};
constexpr std::array<const char*, HttpHeaderResponseMaximum - HttpHeaderAcceptRanges> kReplyOnlyHeaders = {
    "Accept-Ranges", "Age", "ETag", "Location", "Proxy-Authenticate", "Retry-After", "Server",
    "Set-Cookie", "Vary", "WWW-Authenticate"};

// In the order of HTTP_VERB from HttpVerbOPTIONS on.
constexpr std::array<const char*, HttpVerbMaximum - HttpVerbOPTIONS> kVerbs = {
    "OPTIONS", "GET", "HEAD", "POST", "PUT", "DELETE", "TRACE", "CONNECT", "TRACK",
    "MOVE", "COPY", "PROPFIND", "PROPPATCH", "MKCOL", "LOCK", "UNLOCK", "SEARCH"};

bool sameName(std::string_view a, std::string_view b) {
  const CaseInsensitiveLess less;
  return !less(a, b) && !less(b, a);
}

std::string text(const char* p, size_t n) { return p ? std::string(p, n) : std::string(); }

std::string methodOf(const HTTP_REQUEST& head) {
  if (head.Verb >= HttpVerbOPTIONS && head.Verb < HttpVerbMaximum) return kVerbs[head.Verb - HttpVerbOPTIONS];
  return text(head.pUnknownVerb, head.UnknownVerbLength);
}

// The known reply header's id, or -1 for one sent by name.
int replyHeaderId(std::string_view name) {
  for (int i = 0; i < HttpHeaderAcceptRanges; ++i)
    if (sameName(name, kRequestHeaders[i])) return i;
  for (size_t i = 0; i < kReplyOnlyHeaders.size(); ++i)
    if (sameName(name, kReplyOnlyHeaders[i])) return HttpHeaderAcceptRanges + static_cast<int>(i);
  return -1;
}

// Framing is http.sys's: the length is set below, the rest it writes itself.
bool framingHeader(int id) {
  return id == HttpHeaderContentLength || id == HttpHeaderConnection || id == HttpHeaderKeepAlive ||
         id == HttpHeaderTransferEncoding || id == HttpHeaderDate;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

void setKnown(HTTP_KNOWN_HEADER& header, const std::string& value) {
  header.RawValueLength = static_cast<USHORT>(value.size());
  header.pRawValue = value.c_str();
}

}  // namespace

HttpRequest requestFromHead(const HTTP_REQUEST& head) {
  HttpRequest req;
  req.method = methodOf(head);
  req.version = "HTTP/" + std::to_string(head.Version.MajorVersion) + "." + std::to_string(head.Version.MinorVersion);
  setTarget(req, text(head.pRawUrl, head.RawUrlLength));
  for (size_t i = 0; i < kRequestHeaders.size(); ++i) {
    const HTTP_KNOWN_HEADER& h = head.Headers.KnownHeaders[i];
    if (h.pRawValue) req.headers.emplace(kRequestHeaders[i], text(h.pRawValue, h.RawValueLength));
  }
  for (USHORT i = 0; i < head.Headers.UnknownHeaderCount; ++i) {
    const HTTP_UNKNOWN_HEADER& h = head.Headers.pUnknownHeaders[i];
    req.headers.emplace(text(h.pName, h.NameLength), text(h.pRawValue, h.RawValueLength));
  }
  return req;
}

bool fromLoopback(const HTTP_REQUEST& head) {
  const SOCKADDR* peer = head.Address.pRemoteAddress;
  if (!peer) return false;
  if (peer->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const SOCKADDR_IN*>(peer)->sin_addr.s_addr) >> 24) == 127;
  if (peer->sa_family == AF_INET6) {
    const IN6_ADDR& a = reinterpret_cast<const SOCKADDR_IN6*>(peer)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
  }
  return false;
}

ULONG sendReply(HANDLE queue, HTTP_REQUEST_ID id, const HttpResponse& res, bool headOnly, AfterReply after) {
  HTTP_RESPONSE reply{};
  reply.StatusCode = static_cast<USHORT>(res.status > 0 ? res.status : 200);
  const std::string_view reason = reasonPhrase(reply.StatusCode);
  reply.pReason = reason.data();
  reply.ReasonLength = static_cast<USHORT>(reason.size());

  std::vector<HTTP_UNKNOWN_HEADER> byName;
  for (const auto& [name, value] : res.headers) {
    const int known = replyHeaderId(name);
    if (known >= 0 && framingHeader(known)) continue;
    if (known >= 0) {
      setKnown(reply.Headers.KnownHeaders[known], value);
      continue;
    }
    byName.push_back({static_cast<USHORT>(name.size()), static_cast<USHORT>(value.size()), name.c_str(), value.c_str()});
  }
  reply.Headers.UnknownHeaderCount = static_cast<USHORT>(byName.size());
  reply.Headers.pUnknownHeaders = byName.data();

  const std::string length = std::to_string(res.body.size());
  if (reply.StatusCode != 204 && reply.StatusCode >= 200) setKnown(reply.Headers.KnownHeaders[HttpHeaderContentLength], length);

  HTTP_DATA_CHUNK body{};
  if (!headOnly && !res.body.empty()) {
    body.DataChunkType = HttpDataChunkFromMemory;
    body.FromMemory.pBuffer = const_cast<char*>(res.body.data());
    body.FromMemory.BufferLength = static_cast<ULONG>(res.body.size());
    reply.EntityChunkCount = 1;
    reply.pEntityChunks = &body;
  }
  const ULONG flags = after == AfterReply::Disconnect ? HTTP_SEND_RESPONSE_FLAG_DISCONNECT : 0;
  ULONG sent = 0;
  return ::HttpSendHttpResponse(queue, id, flags, &reply, nullptr, &sent, nullptr, 0, nullptr, nullptr);
}

}  // namespace velto
