#pragma once
#include <string>
#include <string_view>

namespace velto {

// Leading and trailing ASCII white space removed.
std::string trimSpace(std::string_view s);
// A base address as the program stores it: trimmed, then every trailing "/" removed.
std::string trimBase(std::string_view base);
std::string toLowerASCII(std::string_view s);

}  // namespace velto
