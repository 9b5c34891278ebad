/*
 * Copies the named text members of a small JSON request body into strings the caller owns. A null
 * body counts as success and changes nothing.
 */
#include "service/request_body.hpp"

#include "formats/record.hpp"

namespace velto {

bool decodeTextMembers(const std::optional<Json>& body, std::initializer_list<TextMember> members) {
  if (!body || !(body->is_object() || body->is_null())) return false;
  // A null body succeeds without touching any target.
  if (body->is_null()) return true;
  for (const auto& [name, target] : members)
    if (!readString(*body, name, *target)) return false;
  return true;
}

}  // namespace velto
