// The models endpoint (verification) and the apply endpoint (the write path).
#include "app/operations.hpp"
#include "service/handlers.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"

namespace velto {

void handleModels(const httplib::Request& req, httplib::Response& res) {
  if (refuseLongBaseOrKey(res, req.get_param_value("base"), req.get_param_value("key"))) return;
  sendReply(res, modelsReply(req.get_param_value("base"), req.get_param_value("key")));
}

void handleApply(const httplib::Request& req, httplib::Response& res) {
  auto body = requestJSON(req);
  auto request = body ? decodeApply(*body) : std::nullopt;
  if (!request) return writeError(res, 400, "请求体不是合法 JSON");
  if (refuseOversizedApply(res, *request)) return;
  sendReply(res, applyReply(*request));
}

}  // namespace velto
