#pragma once
// The request and reply records that the routes and handlers work on. The HTTP
// engine fills a request and sends a reply; nothing here touches a socket, so
// the service carries no TLS or compression library it never uses.
#include <map>
#include <string>
#include <string_view>

namespace velto {

struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

using HttpHeaders = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using HttpParams = std::multimap<std::string, std::string>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // decoded, without the query
  std::string version;
  std::string body;
  HttpHeaders headers;
  HttpParams params;  // from the query, and from a form-encoded body

  bool hasHeader(std::string_view name) const;
  std::string header(std::string_view name) const;  // the first value, or empty
  std::string param(std::string_view name) const;   // the first value, or empty
};

struct HttpResponse {
  int status = -1;  // unset: the engine sends 200
  std::string body;
  HttpHeaders headers;

  void setHeader(std::string_view name, std::string_view value);  // replaces
  void setContent(std::string content, std::string_view contentType);
};

// %XX decoding of a path or query component; '+' is a space only in a query.
std::string decodeURLComponent(std::string_view text, bool plusIsSpace);
// key=value pairs split on '&', each side decoded; a pair without a key is skipped.
void parseQueryText(std::string_view text, HttpParams& params);

}  // namespace velto
