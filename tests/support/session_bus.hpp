#pragma once
// Takes the session bus away for one test (on macOS, points the keychain at a
// file that is not there), so the system keychain is out of reach however the
// machine running the tests is set up.
#include <string>

namespace velto::testing {

class WithoutSessionBus {
 public:
  // runtimeDir: an empty directory that stands in for XDG_RUNTIME_DIR (no bus socket there).
  explicit WithoutSessionBus(const std::string& runtimeDir);
  ~WithoutSessionBus();
  WithoutSessionBus(const WithoutSessionBus&) = delete;
  WithoutSessionBus& operator=(const WithoutSessionBus&) = delete;

 private:
  std::string savedAddress_, savedRuntime_, savedKeychain_;
  bool hadAddress_ = false, hadRuntime_ = false, hadKeychain_ = false;
};

}  // namespace velto::testing
