#include "service/reply.hpp"

#include "formats/record.hpp"

namespace velto {

void writeJSON(HttpResponse& res, const OrderedJson& value) {
  if (res.status <= 0) res.status = 200;
  auto text = encodeJSON(value, -1);
  res.setContent(text ? *text + "\n" : std::string(), "application/json; charset=utf-8");
}

void writeError(HttpResponse& res, int status, const std::string& message) {
  sendReply(res, errorReply(status, message));
}

void sendReply(HttpResponse& res, const AppReply& reply) {
  res.status = reply.status;
  if (reply.isJSON) return res.setContent(reply.body, "application/json; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setContent(reply.body, "text/plain; charset=utf-8");
}

std::optional<Json> requestJSON(const HttpRequest& req) { return parseJSONValue(req.body); }

}  // namespace velto
