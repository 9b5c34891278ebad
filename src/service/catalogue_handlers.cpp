// The models endpoint (verification) and the apply endpoint (the write path).
#include "app/operations.hpp"
#include "platform/memory.hpp"
#include "service/handlers.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"

namespace velto {

void handleModels(const HttpRequest& req, HttpResponse& res) {
  const GiveBackFreeMemoryAtEnd giveBack;
  if (refuseLongBaseOrKey(res, req.param("base"), req.param("key"))) return;
  sendReply(res, modelsReply(req.param("base"), req.param("key")));
}

void handleApply(const HttpRequest& req, HttpResponse& res) {
  const GiveBackFreeMemoryAtEnd giveBack;
  auto request = decodeApplyText(req.body);
  if (!request) return writeError(res, 400, "请求体不是合法 JSON");
  if (refuseOversizedApply(res, *request)) return;
  sendReply(res, applyReply(*request));
}

}  // namespace velto
