// The models endpoint (verification), the apply endpoint (the write path) and
// the sync endpoint (drift of the managed clients, and their update).
#include "app/operations.hpp"
#include "platform/memory.hpp"
#include "service/apply_request.hpp"
#include "service/handlers.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"
#include "service/send_result.hpp"

namespace velto {

void handleModels(const HttpRequest& req, HttpResponse& res) {
  const GiveBackFreeMemoryAtEnd giveBack;
  if (refuseLongBaseOrKey(res, req.param("base"), req.param("key"))) return;
  sendResult(res, listModels(req.param("base"), req.param("key")));
}

void handleApply(const HttpRequest& req, HttpResponse& res) {
  const GiveBackFreeMemoryAtEnd giveBack;
  auto request = decodeApplyText(req.body);
  if (!request) return writeBadBody(res);
  if (refuseOversizedApply(res, *request)) return;
  sendResult(res, applyItems(*request));
}

void handleSync(const HttpRequest& req, HttpResponse& res) {
  auto body = requestJSON(req);
  auto request = body ? decodeSync(*body) : std::nullopt;
  if (!request) return writeBadBody(res);
  if (refuseLongBaseOrKey(res, request->Base, request->Key)) return;
  sendResult(res, syncClients(request->Base, request->Key, request->DryRun));
}

}  // namespace velto
