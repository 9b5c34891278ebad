#include "support/system.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace velto::testing {

void setEnvVar(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unsetEnvVar(const char* name) { ::unsetenv(name); }

std::string makeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

unsigned permissionBits(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool onWindows() { return false; }
bool underWine() { return false; }

bool accessListsKept() { return false; }

}  // namespace velto::testing
