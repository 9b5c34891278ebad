#pragma once
// Small text helpers for relay-supplied values.
#include <string>
#include <string_view>

namespace velto {

// Removes leading and trailing white space, Unicode spaces included
// (U+00A0, U+3000 and the other space separators), as UTF-8.
std::string trimSpace(std::string_view text);

std::string asciiLower(std::string_view text);

}  // namespace velto
