#include "platform/env.hpp"

#include <cstdlib>

namespace velto {

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace velto
