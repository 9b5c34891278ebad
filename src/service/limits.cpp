#include "service/limits.hpp"

#include "service/apply_request.hpp"
#include "service/reply.hpp"

namespace velto {

bool refuseLongBaseOrKey(HttpResponse& res, const std::string& base, const std::string& key) {
  const auto refusal = overLongBaseOrKey(base, key);
  if (refusal) writeError(res, *refusal);
  return refusal.has_value();
}

bool refuseOversizedApply(HttpResponse& res, const applyRequest& request) {
  if (refuseLongBaseOrKey(res, request.Base, request.Key)) return true;
  if (request.Items.size() > kMaxApplyItems) {
    writeError(res, {ErrorKind::BadRequest, "一次最多写入 64 个客户端"});
    return true;
  }
  return false;
}

}  // namespace velto
