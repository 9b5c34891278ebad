#include "support/session_bus.hpp"

#include <cstdlib>

namespace velto::testing {

namespace {

void remember(const char* name, std::string& saved, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  if (v) saved = v;
}

void restore(const char* name, const std::string& saved, bool had) {
  if (had) setenv(name, saved.c_str(), 1);
  else unsetenv(name);
}

}  // namespace

WithoutSessionBus::WithoutSessionBus(const std::string& runtimeDir) {
  remember("DBUS_SESSION_BUS_ADDRESS", savedAddress_, hadAddress_);
  remember("XDG_RUNTIME_DIR", savedRuntime_, hadRuntime_);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  // macOS has no bus to take away: a keychain file that is not there instead.
  remember("VELTO_ONBOARD_TEST_KEYCHAIN", savedKeychain_, hadKeychain_);
  setenv("VELTO_ONBOARD_TEST_KEYCHAIN", (runtimeDir + "/no-such.keychain-db").c_str(), 1);
}

WithoutSessionBus::~WithoutSessionBus() {
  restore("DBUS_SESSION_BUS_ADDRESS", savedAddress_, hadAddress_);
  restore("XDG_RUNTIME_DIR", savedRuntime_, hadRuntime_);
  restore("VELTO_ONBOARD_TEST_KEYCHAIN", savedKeychain_, hadKeychain_);
}

}  // namespace velto::testing
