#pragma once
#include <string>

namespace velto {

// The variable's value, or the empty text when it is unset.
std::string getEnv(const char* name);

}  // namespace velto
