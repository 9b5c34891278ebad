// The login keychain through the Security framework (macOS only).
#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/env.hpp"
#include "platform/keychain.hpp"

namespace velto {

namespace {

constexpr const char* kLabel = "Velto 中转站密钥";

// Owns one Core Foundation reference.
template <class T>
class cfRef {
 public:
  explicit cfRef(T ref = nullptr) : ref_(ref) {}
  cfRef(cfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  cfRef(const cfRef&) = delete;
  cfRef& operator=(const cfRef&) = delete;
  cfRef& operator=(cfRef&&) = delete;
  ~cfRef() {
    if (ref_) CFRelease(ref_);
  }
  T get() const { return ref_; }

 private:
  T ref_;
};

cfRef<CFStringRef> cfString(const std::string& s) {
  return cfRef<CFStringRef>(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(s.data()),
                                                    static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, false));
}

std::string utf8(CFStringRef s) {
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(size));
  if (!CFStringGetCString(s, buffer.data(), size, kCFStringEncodingUTF8)) return {};
  return buffer.data();
}

cfRef<CFMutableDictionaryRef> newDictionary() {
  return cfRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// The test suite's own keychain file, named by VELTO_ONBOARD_TEST_KEYCHAIN, so
// that tests never read or write the user's login keychain; a path where no
// keychain exists stands for a machine without one. Unset, the default
// keychain search list (the login keychain) is used.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"  // file keychains have no newer API
cfRef<SecKeychainRef> testKeychain() {
  const std::string path = getEnv("VELTO_ONBOARD_TEST_KEYCHAIN");
  SecKeychainRef keychain = nullptr;
  if (!path.empty() && SecKeychainOpen(path.c_str(), &keychain) != errSecSuccess) keychain = nullptr;
  return cfRef<SecKeychainRef>(keychain);
}
#pragma clang diagnostic pop

// A test keychain named but not there: no store, as on a machine without one.
bool testKeychainMissing() {
  const std::string path = getEnv("VELTO_ONBOARD_TEST_KEYCHAIN");
  return !path.empty() && access(path.c_str(), F_OK) != 0;
}

// Names this program's generic password for the account, in the test keychain
// when there is one (kSecUseKeychain is for adding, the search list for the rest).
cfRef<CFMutableDictionaryRef> itemQuery(CFStringRef service, CFStringRef account, bool adding = false) {
  auto query = newDictionary();
  CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
  CFDictionarySetValue(query.get(), kSecAttrService, service);
  CFDictionarySetValue(query.get(), kSecAttrAccount, account);
  if (auto keychain = testKeychain(); keychain.get()) {
    if (adding) {
      CFDictionarySetValue(query.get(), kSecUseKeychain, keychain.get());
    } else {
      const void* one[] = {keychain.get()};
      cfRef<CFArrayRef> list(CFArrayCreate(kCFAllocatorDefault, one, 1, &kCFTypeArrayCallBacks));
      CFDictionarySetValue(query.get(), kSecMatchSearchList, list.get());
    }
  }
  return query;
}

// A locked keychain in a session without a user interface (ssh), or no
// keychain at all, means no store; anything else (the user denied access,
// a wrong password) is a real refusal.
keychainError statusError(OSStatus status) {
  const bool noStore = status == errSecNotAvailable || status == errSecNoSuchKeychain ||
                       status == errSecNoDefaultKeychain || status == errSecInteractionNotAllowed;
  std::string message = "OSStatus " + std::to_string(status);
  cfRef<CFStringRef> text(SecCopyErrorMessageString(status, nullptr));
  if (text.get()) {
    if (auto t = utf8(text.get()); !t.empty()) message = t + "（" + message + "）";
  }
  return {noStore, std::move(message)};
}

std::unexpected<keychainError> refused(std::string message) {
  return std::unexpected(keychainError{false, std::move(message)});
}

}  // namespace

KeychainResult<std::optional<std::string>> keychainGet(const std::string& account) {
  if (testKeychainMissing()) return std::unexpected(statusError(errSecNoSuchKeychain));
  auto service = cfString(kKeychainService);
  auto name = cfString(account);
  if (!service.get() || !name.get()) return refused("钥匙串账户名不是合法的 UTF-8");
  auto query = itemQuery(service.get(), name.get());
  CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
  CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
  CFTypeRef found = nullptr;
  const OSStatus status = SecItemCopyMatching(query.get(), &found);
  cfRef<CFTypeRef> owned(found);
  if (status == errSecItemNotFound) return std::nullopt;
  if (status != errSecSuccess) return std::unexpected(statusError(status));
  if (!found || CFGetTypeID(found) != CFDataGetTypeID()) return refused("钥匙串返回的内容无法识别");
  const auto data = static_cast<CFDataRef>(found);
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     static_cast<size_t>(CFDataGetLength(data)));
}

KeychainResult<void> keychainSet(const std::string& account, const std::string& secret) {
  if (testKeychainMissing()) return std::unexpected(statusError(errSecNoSuchKeychain));
  auto service = cfString(kKeychainService);
  auto name = cfString(account);
  auto label = cfString(kLabel);
  if (!service.get() || !name.get() || !label.get()) return refused("钥匙串账户名不是合法的 UTF-8");
  cfRef<CFDataRef> value(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(secret.data()),
                                      static_cast<CFIndex>(secret.size())));
  auto query = itemQuery(service.get(), name.get());
  auto change = newDictionary();
  CFDictionarySetValue(change.get(), kSecValueData, value.get());
  OSStatus status = SecItemUpdate(query.get(), change.get());
  if (status == errSecItemNotFound) {
    auto item = itemQuery(service.get(), name.get(), true);
    CFDictionarySetValue(item.get(), kSecValueData, value.get());
    CFDictionarySetValue(item.get(), kSecAttrLabel, label.get());
    status = SecItemAdd(item.get(), nullptr);
  }
  if (status != errSecSuccess) return std::unexpected(statusError(status));
  return {};
}

KeychainResult<void> keychainDelete(const std::string& account) {
  if (testKeychainMissing()) return std::unexpected(statusError(errSecNoSuchKeychain));
  auto service = cfString(kKeychainService);
  auto name = cfString(account);
  if (!service.get() || !name.get()) return refused("钥匙串账户名不是合法的 UTF-8");
  const OSStatus status = SecItemDelete(itemQuery(service.get(), name.get()).get());
  if (status != errSecSuccess && status != errSecItemNotFound) return std::unexpected(statusError(status));
  return {};
}

}  // namespace velto
#endif
