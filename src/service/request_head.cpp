/*
 * Fills a request record from its raw head: it checks the method, splits the target into a decoded
 * path and query parameters, reads the declared body length and adds the parameters of a
 * form-encoded body.
 */
#include "service/request_head.hpp"

#include <cstdlib>

namespace velto {

bool knownMethod(const std::string& method) {
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
    if (method == m) return true;
  return false;
}

void setTarget(HttpRequest& req, const std::string& target) {
  req.target = target;
  const auto query = target.find('?');
  // The path is the text before the first '?', or the whole target when there is none. For
  // example, "/api/scan?x=1" gives the path "/api/scan" and adds x=1 to the parameters.
  req.path = decodeURLComponent(target.substr(0, query), false);
  if (query != std::string::npos) parseQueryText(target.substr(query + 1), req.params);
}

unsigned long long declaredLength(const HttpRequest& req) {
  if (!req.hasHeader("Content-Length")) return 0;
  // A value with no leading digits parses as 0.
  return std::strtoull(req.header("Content-Length").c_str(), nullptr, 10);
}

void addFormParams(HttpRequest& req) {
  // Form pairs go into the same map that the query parameters already filled.
  if (req.header("Content-Type").starts_with("application/x-www-form-urlencoded"))
    parseQueryText(req.body, req.params);
}

}  // namespace velto
