// The detach endpoint: the relay taken out of one client, or the diffs of that.
#include "app/operations.hpp"
#include "formats/record.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"
#include "service/send_result.hpp"

namespace velto {

void handleDetach(const HttpRequest& req, HttpResponse& res) {
  const auto body = requestJSON(req);
  std::string id;
  bool dryRun = false;
  if (!body || !(body->is_object() || body->is_null())) return writeBadBody(res);
  if (body->is_object() && (!readString(*body, "id", id) || !readBool(*body, "dryRun", dryRun)))
    return writeBadBody(res);
  sendResult(res, detachClient(id, dryRun));
}

}  // namespace velto
