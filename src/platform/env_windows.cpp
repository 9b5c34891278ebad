#include "platform/env.hpp"

#include <algorithm>

#include "platform/win32.hpp"
// After windows.h, which they need.
#include <shlobj.h>

namespace velto {

std::string getEnv(const char* name) {
  const std::wstring wide = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) return narrow(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

bool sameVariableName(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

std::string userHome() {
  if (auto home = getEnv("USERPROFILE"); !home.empty()) return forwardSlashes(home);
  return accountHome();
}

std::string accountHome() {
  wchar_t* folder = nullptr;
  std::string home;
  if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder) == S_OK) home = forwardSlashes(narrow(folder));
  ::CoTaskMemFree(folder);
  return home;
}

}  // namespace velto
