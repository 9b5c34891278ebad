#pragma once
#include <cstdlib>
#include <optional>
#include <string>

#include "support/system.hpp"

namespace velto::testing {

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) setEnvVar(name, *value);
    else unsetEnvVar(name);
  }
  ~ScopedEnv() {
    if (saved_) setEnvVar(name_, *saved_);
    else unsetEnvVar(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The variable's current value, or nullopt when it is unset.
inline std::optional<std::string> currentEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace velto::testing
