#pragma once
// An operation's outcome as the handlers send it: its result as the JSON
// reply, or its failure as plain text with the status of its kind.
#include "service/reply.hpp"
#include "wire/encode.hpp"

namespace velto {

template <class T>
void sendResult(HttpResponse& res, const AppResult<T>& result) {
  if (!result) return writeError(res, result.error());
  writeJSONText(res, encodeReply(*result));
}

}  // namespace velto
