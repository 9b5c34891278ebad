#include "platform/session_env.hpp"

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/win32.hpp"

namespace velto {
namespace {

constexpr const wchar_t* kUserEnvironment = L"Environment";
constexpr const wchar_t* kMachineEnvironment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// %NAME% replaced as Windows does when it builds a new program's environment.
std::wstring expanded(const std::wstring& text) {
  std::wstring out(text.size() + 64, L'\0');
  for (;;) {
    const DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return text;
    if (n <= out.size()) {
      out.resize(n - 1);
      return out;
    }
    out.resize(n);
  }
}

// A REG_SZ or REG_EXPAND_SZ value (expanded); nullopt when there is none.
std::optional<std::wstring> registryText(HKEY root, const wchar_t* key, const std::wstring& name) {
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD type = 0, size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status = ::RegGetValueW(root, key, name.c_str(), kFlags, &type, value.data(), &size);
    if (status == ERROR_MORE_DATA) {
      value.resize(size / sizeof(wchar_t) + 1);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return type == REG_EXPAND_SZ ? expanded(value) : value;
  }
}

}  // namespace

const std::vector<sessionStore>& sessionStores() {
  static const std::vector<sessionStore> stores = {sessionStore::machineRegistry, sessionStore::userRegistry};
  return stores;
}

std::optional<std::string> sessionVariable(sessionStore store, const std::string& name) {
  std::optional<std::wstring> value;
  if (store == sessionStore::userRegistry) value = registryText(HKEY_CURRENT_USER, kUserEnvironment, widen(name));
  if (store == sessionStore::machineRegistry)
    value = registryText(HKEY_LOCAL_MACHINE, kMachineEnvironment, widen(name));
  if (!value || value->find_first_not_of(L" \t\r\n") == std::wstring::npos) return std::nullopt;
  return narrow(*value);
}

const char* desktopStartExample() { return "从开始菜单或桌面快捷方式打开"; }

// The Documents folder is the system's, which may have moved into OneDrive.
std::vector<std::string> shellStartupFiles(const std::string& home, bool homeOnly) {
  std::vector<std::string> files = {joinPath(home, ".bash_profile"), joinPath(home, ".bashrc")};
  std::vector<std::string> allUsers;
  if (!homeOnly) {
    if (auto system = systemFolder(KnownFolder::System)) allUsers.push_back(joinPath(*system, "WindowsPowerShell/v1.0"));
    if (auto programs = systemFolder(KnownFolder::ProgramFiles)) allUsers.push_back(joinPath(*programs, "PowerShell/7"));
  }
  std::optional<std::string> documents;
  if (!homeOnly) documents = systemFolder(KnownFolder::Documents);
  if (!documents) documents = joinPath(home, folderBelowHome(KnownFolder::Documents));
  std::vector<std::string> user = {joinPath(*documents, "WindowsPowerShell"), joinPath(*documents, "PowerShell")};
  for (const auto* dirs : {&allUsers, &user})
    for (const char* profile : {"profile.ps1", "Microsoft.PowerShell_profile.ps1"})
      for (const auto& dir : *dirs) files.push_back(joinPath(dir, profile));
  return files;
}

}  // namespace velto
