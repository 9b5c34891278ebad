// Scan, restore and backup-list endpoints.
#include "app/operations.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"
#include "service/request_body.hpp"

namespace velto {

void handleScan(const httplib::Request&, httplib::Response& res) { sendReply(res, scanReply()); }

void handleRestore(const httplib::Request& req, httplib::Response& res) {
  std::string id, mode;
  if (!decodeTextMembers(requestJSON(req), {{"id", &id}, {"mode", &mode}}))
    return writeError(res, 400, "请求体不是合法 JSON");
  sendReply(res, restoreReply(id, mode));
}

void handleBackups(const httplib::Request& req, httplib::Response& res) {
  sendReply(res, backupsReply(req.get_param_value("client")));
}

}  // namespace velto
