#pragma once
// The apply and sync endpoints' request bodies, decoded.
#include <optional>
#include <string>
#include <string_view>

#include "app/apply_request.hpp"
#include "formats/json.hpp"

namespace velto {

// nullopt when a member has the wrong type; a null body is an empty request.
std::optional<applyRequest> decodeApply(const Json& body);
// The same from the body's text (nullopt also when it is not JSON). The page's
// catalogue is checked entry by entry as it is read and dropped at once: as a
// tree it would take many times its text.
std::optional<applyRequest> decodeApplyText(std::string_view text);

struct syncRequest {
  std::string Base;     // "base"
  std::string Key;      // "key"
  bool DryRun = false;  // "dryRun": compare only, write nothing
};
std::optional<syncRequest> decodeSync(const Json& body);

}  // namespace velto
