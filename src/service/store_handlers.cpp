// Scan, restore and backup-list endpoints.
#include "app/operations.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"
#include "service/request_body.hpp"

namespace velto {

void handleScan(const HttpRequest&, HttpResponse& res) { sendReply(res, scanReply()); }

void handleRestore(const HttpRequest& req, HttpResponse& res) {
  std::string id, mode;
  if (!decodeTextMembers(requestJSON(req), {{"id", &id}, {"mode", &mode}}))
    return writeError(res, 400, "请求体不是合法 JSON");
  sendReply(res, restoreReply(id, mode));
}

void handleBackups(const HttpRequest& req, HttpResponse& res) {
  sendReply(res, backupsReply(req.param("client")));
}

}  // namespace velto
