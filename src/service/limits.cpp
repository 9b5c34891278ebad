#include "service/limits.hpp"

#include "service/apply_request.hpp"
#include "service/reply.hpp"

namespace velto {

bool refuseLongBaseOrKey(HttpResponse& res, const std::string& base, const std::string& key) {
  if (key.size() > kMaxKeyBytes) {
    writeError(res, 400, kKeyTooLong);
    return true;
  }
  if (base.size() > kMaxBaseBytes) {
    writeError(res, 400, "地址过长：上限 2 KiB");
    return true;
  }
  return false;
}

bool refuseOversizedApply(HttpResponse& res, const applyRequest& request) {
  if (refuseLongBaseOrKey(res, request.Base, request.Key)) return true;
  if (request.Items.size() > kMaxApplyItems) {
    writeError(res, 400, "一次最多写入 64 个客户端");
    return true;
  }
  return false;
}

}  // namespace velto
