#pragma once
// A value of the registry's environment, set for one test (Windows only).
#include <string>

namespace velto::testing {

enum class registryScope { user, machine };

// Sets the value in HKCU\Environment (user) or the machine's Session
// Manager\Environment while alive, and removes it afterwards; a REG_EXPAND_SZ
// with expand. ok() says whether the value could be set.
class ScopedRegistryValue {
 public:
  ScopedRegistryValue(registryScope scope, std::string name, const std::string& value, bool expand = false);
  ~ScopedRegistryValue();
  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

  bool ok() const { return ok_; }

 private:
  registryScope scope_;
  std::string name_;
  bool ok_ = false;
};

}  // namespace velto::testing
