// Scan, restore and backup-list endpoints.
#include "app/operations.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"
#include "service/send_result.hpp"
#include "service/request_body.hpp"

namespace velto {

void handleScan(const HttpRequest&, HttpResponse& res) { writeJSONText(res, encodeReply(scanClients())); }

void handleRestore(const HttpRequest& req, HttpResponse& res) {
  std::string id, mode, backup;
  if (!decodeTextMembers(requestJSON(req), {{"id", &id}, {"mode", &mode}, {"backup", &backup}}))
    return writeBadBody(res);
  sendResult(res, restoreClient(id, mode, backup));
}

void handleBackupDiff(const HttpRequest& req, HttpResponse& res) {
  sendResult(res, backupDiffs(req.param("client"), req.param("backup")));
}

void handleBackups(const HttpRequest& req, HttpResponse& res) {
  writeJSONText(res, encodeReply(clientBackups(req.param("client"))));
}

}  // namespace velto
