#include "platform/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace velto {

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool sameVariableName(std::string_view a, std::string_view b) { return a == b; }

std::string userHome() {
  if (auto home = getEnv("HOME"); !home.empty()) return home;
  return accountHome();
}

std::string accountHome() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd record{};
    passwd* found = nullptr;
    const int err = ::getpwuid_r(::geteuid(), &record, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
  }
}

}  // namespace velto
