#pragma once
// Takes the session bus away for one test (on macOS, points the keychain at a
// file that is not there), so the system keychain is out of reach however the
// machine running the tests is set up.
#include <string>

#include "support/scoped_env.hpp"

namespace velto::testing {

class WithoutSessionBus {
 public:
  // runtimeDir: an empty directory that stands in for XDG_RUNTIME_DIR (no bus socket there).
  explicit WithoutSessionBus(const std::string& runtimeDir)
      : runtime_("XDG_RUNTIME_DIR", runtimeDir), keychain_("VELTO_ONBOARD_TEST_KEYCHAIN", runtimeDir + "/no-such.keychain-db") {}

 private:
  ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  ScopedEnv runtime_;
  ScopedEnv keychain_;  // macOS has no bus to take away
};

}  // namespace velto::testing
