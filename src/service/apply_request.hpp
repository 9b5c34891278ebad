#pragma once
// The apply endpoint's request body, decoded.
#include <optional>

#include "app/apply_request.hpp"
#include "formats/json.hpp"

namespace velto {

// nullopt when a member has the wrong type; a null body is an empty request.
std::optional<applyRequest> decodeApply(const Json& body);

}  // namespace velto
