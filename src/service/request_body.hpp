#pragma once
// The small request bodies (settings, restore, clipboard): null, or an object
// whose named members are texts; a member that is null or missing leaves its
// target as it is.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/json.hpp"

namespace velto {

using TextMember = std::pair<std::string_view, std::string*>;

// false when the body did not parse, is neither null nor an object, or a named
// member is not a text.
bool decodeTextMembers(const std::optional<Json>& body, std::initializer_list<TextMember> members);

}  // namespace velto
