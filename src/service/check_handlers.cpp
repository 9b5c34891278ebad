// The check endpoint: a written client's own settings tried against the relay.
#include "app/operations.hpp"
#include "formats/record.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"

namespace velto {

void handleCheck(const HttpRequest& req, HttpResponse& res) {
  auto body = requestJSON(req);
  std::string id;
  if (!body || !(body->is_object() || body->is_null()) || (body->is_object() && !readString(*body, "id", id)))
    return writeError(res, 400, "请求体不是合法 JSON");
  sendReply(res, checkReply(id));
}

}  // namespace velto
