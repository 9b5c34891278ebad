#include "service/reply.hpp"

#include "formats/record.hpp"

namespace velto {

void writeJSON(httplib::Response& res, const OrderedJson& value) {
  if (res.status <= 0) res.status = 200;
  auto text = encodeJSON(value, -1);
  res.set_content(text ? *text + "\n" : std::string(), "application/json; charset=utf-8");
}

void writeError(httplib::Response& res, int status, const std::string& message) {
  sendReply(res, errorReply(status, message));
}

void sendReply(httplib::Response& res, const AppReply& reply) {
  res.status = reply.status;
  if (reply.isJSON) return res.set_content(reply.body, "application/json; charset=utf-8");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(reply.body, "text/plain; charset=utf-8");
}

std::optional<Json> requestJSON(const httplib::Request& req) { return parseJSONValue(req.body); }

}  // namespace velto
