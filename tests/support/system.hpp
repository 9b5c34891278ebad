#pragma once
// What the tests need of the system that POSIX and Windows spell differently.
#include <string>

namespace velto::testing {

void setEnvVar(const char* name, const std::string& value);
void unsetEnvVar(const char* name);
// A new, empty directory below the system's temporary folder (forward slashes).
std::string makeTempDir(const std::string& prefix);
unsigned permissionBits(const std::string& path);  // 0 when it cannot be read
bool onWindows();
bool underWine();
// Whether a file keeps the access list set on it: not under wine, which
// derives it from the Unix mode bits, nor on POSIX systems, which have modes.
bool accessListsKept();

}  // namespace velto::testing

// Skips the rest of a test whose case holds on Linux and macOS only, saying why.
#define VELTO_POSIX_ONLY(reason) \
  if (::velto::testing::onWindows()) GTEST_SKIP() << "POSIX only: " << (reason)
