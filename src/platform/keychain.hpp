#pragma once
// The operating system's credential store: the macOS login keychain, or the
// Secret Service on the session bus elsewhere. Every entry is a generic
// password under the service name "velto-onboard", told apart by its account.
#include <expected>
#include <optional>
#include <string>

namespace velto {

constexpr const char* kKeychainService = "velto-onboard";

struct keychainError {
  // No store answers here (headless machine, no session bus, no keyring
  // service, keychain not available to this session). The caller may fall
  // back; any other failure (e.g. the user refused access) must not be papered over.
  bool Unreachable = false;
  std::string Message;  // the system's reason; never holds the secret
};

template <class T>
using KeychainResult = std::expected<T, keychainError>;

// The stored secret, or nothing when the store holds none for this account.
KeychainResult<std::optional<std::string>> keychainGet(const std::string& account);
// Creates or replaces the account's secret.
KeychainResult<void> keychainSet(const std::string& account, const std::string& secret);
// Removes the account's secret; removing one that is not there succeeds.
KeychainResult<void> keychainDelete(const std::string& account);

}  // namespace velto
