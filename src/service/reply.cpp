/*
 * Turns an operation's outcome into a reply. A failure's kind picks the status code, a JSON value
 * is sent as one compact line, and an error is sent as a plain-text message with that status.
 */
#include "service/reply.hpp"

#include "formats/record.hpp"

namespace velto {

int httpStatusOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadRequest: return 400;
    case ErrorKind::Refused: return 403;
    case ErrorKind::NotFound: return 404;
    case ErrorKind::LocalFailure: return 500;
    case ErrorKind::RelayFailure: return 502;
  }
  // A kind outside the listed cases falls back to 500, the same as a local failure.
  return 500;
}

void writeJSON(HttpResponse& res, const OrderedJson& value) {
  auto text = encodeJSON(value, -1);
  // When encoding yields no text, the reply is an empty body that is still labelled as JSON.
  writeJSONText(res, text ? *text + "\n" : std::string());
}

void writeJSONText(HttpResponse& res, std::string text) {
  // A status of zero or below means no handler set one yet.
  if (res.status <= 0) res.status = 200;
  res.setContent(std::move(text), "application/json; charset=utf-8");
}

void writeError(HttpResponse& res, int status, const std::string& message) {
  // Unlike the JSON writers, an error always overwrites any status set before.
  res.status = status;
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setContent(message + "\n", "text/plain; charset=utf-8");
}

void writeError(HttpResponse& res, const AppError& error) { writeError(res, httpStatusOf(error.kind), error.message); }

void writeBadBody(HttpResponse& res) { writeError(res, {ErrorKind::BadRequest, "请求体不是合法 JSON"}); }

std::optional<Json> requestJSON(const HttpRequest& req) { return parseJSONValue(req.body); }

}  // namespace velto
