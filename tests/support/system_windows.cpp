#include "support/system.hpp"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/files.hpp"
#include "platform/win32.hpp"

namespace velto::testing {

// Both the C runtime's copy of the environment (std::getenv) and the system's
// (what the program reads, what children inherit).
void setEnvVar(const char* name, const std::string& value) {
  ::_putenv_s(name, value.c_str());
  ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void unsetEnvVar(const char* name) {
  ::_putenv_s(name, "");  // an empty value removes it
  ::SetEnvironmentVariableW(widen(name).c_str(), nullptr);
}

std::string makeTempDir(const std::string& prefix) {
  const std::string base = std::filesystem::temp_directory_path().generic_string();
  std::mt19937 random(std::random_device{}());
  for (;;) {
    const std::string dir = joinPath(base, prefix + "-" + std::to_string(random() % 1000000));
    if (auto made = makeNewDir(dir, 0700); made && *made) return dir;
  }
}

unsigned permissionBits(const std::string& path) { return fileModeOf(path).value_or(0); }

bool onWindows() { return true; }

bool underWine() {
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

bool accessListsKept() { return !underWine(); }

}  // namespace velto::testing
