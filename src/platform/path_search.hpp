#pragma once
#include <string>
#include <vector>

namespace velto {

// For each name, the executable the search path finds first; names not found
// (or found only through a relative entry such as "" or ".") are left out. A
// name with a slash is not searched: it counts when it is an executable file.
std::vector<std::string> searchPath(const std::vector<std::string>& names);

}  // namespace velto
