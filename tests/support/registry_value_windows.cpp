#include "support/registry_value.hpp"

#include "platform/win32.hpp"

namespace velto::testing {
namespace {

HKEY rootOf(registryScope scope) { return scope == registryScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const wchar_t* keyOf(registryScope scope) {
  return scope == registryScope::user ? L"Environment"
                                      : L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
}

}  // namespace

ScopedRegistryValue::ScopedRegistryValue(registryScope scope, std::string name, const std::string& value, bool expand)
    : scope_(scope), name_(std::move(name)) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(rootOf(scope), keyOf(scope), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const std::wstring data = widen(value);
  ok_ = ::RegSetValueExW(key, widen(name_).c_str(), 0, expand ? REG_EXPAND_SZ : REG_SZ,
                         reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ::RegCloseKey(key);
}

ScopedRegistryValue::~ScopedRegistryValue() {
  if (ok_) ::RegDeleteKeyValueW(rootOf(scope_), keyOf(scope_), widen(name_).c_str());
}

}  // namespace velto::testing
