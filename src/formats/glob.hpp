#pragma once
#include <string_view>

namespace velto {

// Shell-style pattern matching of a whole text, ASCII letters in either case:
// "*" is any run and "?" any one character, neither crossing a "/";
// "[a-z]", "[!x]" and "[^x]" are sets; a backslash takes the next character as it is.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace velto
