#pragma once
// The apply and sync endpoints' request bodies, decoded.
#include <optional>
#include <string>

#include "app/apply_request.hpp"
#include "formats/json.hpp"

namespace velto {

// nullopt when a member has the wrong type; a null body is an empty request.
std::optional<applyRequest> decodeApply(const Json& body);

struct syncRequest {
  std::string Base;     // "base"
  std::string Key;      // "key"
  bool DryRun = false;  // "dryRun": compare only, write nothing
};
std::optional<syncRequest> decodeSync(const Json& body);

}  // namespace velto
