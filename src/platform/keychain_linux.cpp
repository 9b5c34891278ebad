// The Secret Service on the session bus, through libsecret (every system but
// macOS). libsecret and GLib are loaded (dlopen) on the first call that needs
// them, so that a process that never reads or saves the key does not carry
// them; a system without libsecret has no store.
#ifndef __APPLE__
#include <dlfcn.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/env.hpp"
#include "platform/keychain.hpp"

namespace velto {

namespace {

// Long enough for the user to answer an unlock prompt, short enough that a
// keyring that hangs (or prompts where nobody can see it) does not hold the
// request for ever; after this the call is abandoned as "no store".
constexpr auto kCallLimit = std::chrono::seconds(30);
constexpr const char* kLabel = "Velto 中转站密钥";

// The functions used, resolved from libsecret and the GLib libraries it loads.
#define VELTO_SECRET_FUNCTIONS(X)                                                                           \
  X(secret_password_lookup_sync, gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...))            \
  X(secret_password_store_sync,                                                                            \
    gboolean (*)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*, GError**, ...)) \
  X(secret_password_clear_sync, gboolean (*)(const SecretSchema*, GCancellable*, GError**, ...))           \
  X(secret_password_free, void (*)(gchar*))                                                                \
  X(secret_error_get_quark, GQuark (*)())                                                                  \
  X(g_log_set_writer_func, void (*)(GLogWriterFunc, gpointer, GDestroyNotify))                             \
  X(g_cancellable_new, GCancellable* (*)())                                                                \
  X(g_cancellable_cancel, void (*)(GCancellable*))                                                         \
  X(g_object_unref, void (*)(gpointer))                                                                    \
  X(g_error_free, void (*)(GError*))                                                                       \
  X(g_dbus_error_is_remote_error, gboolean (*)(const GError*))                                             \
  X(g_dbus_error_strip_remote_error, gboolean (*)(GError*))                                                \
  X(g_dbus_error_quark, GQuark (*)())                                                                      \
  X(g_io_error_quark, GQuark (*)())

struct Secret {
#define VELTO_SECRET_POINTER(name, type) std::type_identity_t<type> name = nullptr;
  VELTO_SECRET_FUNCTIONS(VELTO_SECRET_POINTER)
#undef VELTO_SECRET_POINTER
  std::string error;
};

Secret loadSecret() {
  Secret lib;
  void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    lib.error = std::string("无法加载 libsecret：") + (why ? why : "未知原因");
    return lib;
  }
#define VELTO_SECRET_RESOLVE(name, type)                          \
  lib.name = reinterpret_cast<type>(dlsym(handle, #name));        \
  if (!lib.name) {                                                \
    lib.error = "libsecret-1.so.0 缺少 " #name;                    \
    return lib;                                                   \
  }
  VELTO_SECRET_FUNCTIONS(VELTO_SECRET_RESOLVE)
#undef VELTO_SECRET_RESOLVE
  return lib;
}

// Loaded once, kept for the life of the process.
const Secret& secretLib() {
  static const Secret lib = loadSecret();
  return lib;
}

// Shorthand for the loaded functions below; only called once secretLib() loaded.
const Secret& S() { return secretLib(); }

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "velto-onboard";
    out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// GLib prints its warnings straight to the console; every failure here already
// travels back as a value, so nothing of GLib's own may reach the terminal.
GLogWriterOutput dropLog(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

void quietGLib() {
  static std::once_flag once;
  std::call_once(once, [] { S().g_log_set_writer_func(dropLog, nullptr, nullptr); });
}

// Without an address and without the usual socket there is no session bus;
// asking GLib anyway would make it try to launch one through X11.
bool sessionBusConfigured() {
  if (!getEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  const std::string runtime = getEnv("XDG_RUNTIME_DIR");
  struct stat st {};
  return !runtime.empty() && stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Cancels the call it guards once kCallLimit has passed.
class Deadline {
 public:
  Deadline() = default;
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    timer_.request_stop();
    timer_.join();
    S().g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return expired_; }

 private:
  void watch(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, kCallLimit, [] { return false; });
    if (stop.stop_requested()) return;
    expired_ = true;
    S().g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_ = S().g_cancellable_new();
  std::atomic<bool> expired_ = false;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread timer_{[this](std::stop_token stop) { watch(stop); }};  // last: starts after the rest exists
};

keychainError unreachable(std::string message) { return {true, std::move(message)}; }

// The store's failure in the user's words, its own (English) text after them.
std::string reasonOf(const GError* e) {
  std::string reason = "系统钥匙串出错";
  if (e->domain == S().secret_error_get_quark() && e->code == SECRET_ERROR_IS_LOCKED) reason = "系统钥匙串已锁定";
  else if (e->domain == S().secret_error_get_quark() && e->code == SECRET_ERROR_NO_SUCH_OBJECT) reason = "找不到默认的钥匙串";
  else if (e->domain == S().g_io_error_quark() && e->code == G_IO_ERROR_CANCELLED) reason = "操作被取消了";
  else if (e->domain == S().g_dbus_error_quark() || e->domain == S().g_io_error_quark()) reason = "连不上系统钥匙串服务";
  if (e->message && *e->message) reason += std::string("（") + e->message + "）";
  return reason;
}

// Problems of reaching a usable keyring (no service on the bus, none can be
// started, no default collection, a locked one that cannot be unlocked here)
// count as "no store"; a refusal such as a dismissed prompt does not.
keychainError classify(GError* e, bool expired) {
  if (expired) {
    S().g_error_free(e);
    return unreachable("系统钥匙串没有应答");
  }
  if (S().g_dbus_error_is_remote_error(e)) S().g_dbus_error_strip_remote_error(e);
  const bool noStore = e->domain == S().g_dbus_error_quark() ||
                       (e->domain == S().g_io_error_quark() && e->code != G_IO_ERROR_CANCELLED) ||
                       (e->domain == S().secret_error_get_quark() &&
                        (e->code == SECRET_ERROR_NO_SUCH_OBJECT || e->code == SECRET_ERROR_IS_LOCKED));
  keychainError out{noStore, reasonOf(e)};
  S().g_error_free(e);
  return out;
}

std::unexpected<keychainError> noBus() { return std::unexpected(unreachable("没有会话总线")); }

// No session bus, or no libsecret to talk to it: no store answers.
std::optional<std::unexpected<keychainError>> storeMissing() {
  if (!sessionBusConfigured()) return noBus();
  if (!secretLib().error.empty()) return std::unexpected(unreachable(secretLib().error));
  quietGLib();
  return std::nullopt;
}

}  // namespace

KeychainResult<std::optional<std::string>> keychainGet(const std::string& account) {
  if (auto none = storeMissing()) return *none;
  Deadline d;
  GError* e = nullptr;
  gchar* secret = S().secret_password_lookup_sync(schema(), d.cancellable(), &e, "service", kKeychainService,
                                              "account", account.c_str(), nullptr);
  if (e) return std::unexpected(classify(e, d.expired()));
  if (!secret) return std::nullopt;
  std::string out(secret);
  S().secret_password_free(secret);
  return out;
}

KeychainResult<void> keychainSet(const std::string& account, const std::string& secret) {
  if (auto none = storeMissing()) return *none;
  Deadline d;
  GError* e = nullptr;
  const gboolean stored =
      S().secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, secret.c_str(), d.cancellable(), &e,
                                 "service", kKeychainService, "account", account.c_str(), nullptr);
  if (e) return std::unexpected(classify(e, d.expired()));
  if (!stored) return std::unexpected(keychainError{false, "系统钥匙串没有保存密钥"});
  return {};
}

KeychainResult<void> keychainDelete(const std::string& account) {
  if (auto none = storeMissing()) return *none;
  Deadline d;
  GError* e = nullptr;
  S().secret_password_clear_sync(schema(), d.cancellable(), &e, "service", kKeychainService, "account",
                             account.c_str(), nullptr);
  if (e) return std::unexpected(classify(e, d.expired()));
  return {};
}

}  // namespace velto
#endif
