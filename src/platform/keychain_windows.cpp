// Credential Manager: one generic credential per account, named after the
// service and the account (one machine may hold the keys of several homes).
#include "platform/keychain.hpp"

#include "platform/win32.hpp"
// After windows.h, which they need.
#include <wincred.h>

namespace velto {

namespace {

std::wstring targetName(const std::string& account) { return widen(std::string(kKeychainService) + "/" + account); }

keychainError errorOf(DWORD code) {
  // A session without a credential store (a service account, a locked-down
  // machine) is one the caller may fall back from.
  const bool unreachable = code == ERROR_NO_SUCH_LOGON_SESSION || code == ERROR_NOT_SUPPORTED ||
                           code == ERROR_CALL_NOT_IMPLEMENTED;
  return keychainError{unreachable, "Windows 凭据管理器：" + windowsReason(code)};
}

}  // namespace

KeychainResult<std::optional<std::string>> keychainGet(const std::string& account) {
  PCREDENTIALW found = nullptr;
  if (!::CredReadW(targetName(account).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return std::nullopt;
    return std::unexpected(errorOf(code));
  }
  std::string secret(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
  ::CredFree(found);
  return secret;
}

KeychainResult<void> keychainSet(const std::string& account, const std::string& secret) {
  std::wstring target = targetName(account);
  std::wstring user = widen(account);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!::CredWriteW(&credential, 0)) return std::unexpected(errorOf(::GetLastError()));
  return {};
}

KeychainResult<void> keychainDelete(const std::string& account) {
  if (!::CredDeleteW(targetName(account).c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND)
    return std::unexpected(errorOf(::GetLastError()));
  return {};
}

}  // namespace velto
