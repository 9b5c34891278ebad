// The check endpoint: a written client's own settings tried against the relay.
#include "app/operations.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"
#include "service/send_result.hpp"
#include "service/request_body.hpp"

namespace velto {

void handleCheck(const HttpRequest& req, HttpResponse& res) {
  std::string id;
  if (!decodeTextMembers(requestJSON(req), {{"id", &id}})) return writeBadBody(res);
  sendResult(res, checkClient(id));
}

}  // namespace velto
