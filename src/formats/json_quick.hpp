#pragma once
// A one-pass reader for the JSON the client files hold, straight into a Json
// tree with every number a double (as the program keeps numbers read from a
// file). It reads strict JSON only and gives nullopt for anything else (a
// malformed text, nesting deeper than the limit, a byte order mark, a number
// out of range): the full reader then reads that text and names the fault.
#include <optional>
#include <string_view>

#include "formats/json.hpp"

namespace velto {

std::optional<Json> readJSONQuickly(std::string_view text, int depthLimit);

}  // namespace velto
