// The Secret Service on the session bus, through libsecret (every system but macOS).
#ifndef __APPLE__
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/env.hpp"
#include "platform/keychain.hpp"

namespace velto {

namespace {

// Long enough for the user to answer an unlock prompt, short enough that a
// keyring that hangs (or prompts where nobody can see it) does not hold the
// request for ever; after this the call is abandoned as "no store".
constexpr auto kCallLimit = std::chrono::seconds(30);
constexpr const char* kLabel = "Velto 中转站密钥";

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
  std::call_once(once, [] { g_log_set_writer_func(dropLog, nullptr, nullptr); });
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
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return expired_; }

 private:
  void watch(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, kCallLimit, [] { return false; });
    if (stop.stop_requested()) return;
    expired_ = true;
    g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_ = g_cancellable_new();
  std::atomic<bool> expired_ = false;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread timer_{[this](std::stop_token stop) { watch(stop); }};  // last: starts after the rest exists
};

keychainError unreachable(std::string message) { return {true, std::move(message)}; }

// Problems of reaching a usable keyring (no service on the bus, none can be
// started, no default collection, a locked one that cannot be unlocked here)
// count as "no store"; a refusal such as a dismissed prompt does not.
keychainError classify(GError* e, bool expired) {
  if (expired) {
    g_error_free(e);
    return unreachable("系统钥匙串没有应答");
  }
  if (g_dbus_error_is_remote_error(e)) g_dbus_error_strip_remote_error(e);
  const bool noStore = e->domain == G_DBUS_ERROR ||
                       (e->domain == G_IO_ERROR && e->code != G_IO_ERROR_CANCELLED) ||
                       (e->domain == SECRET_ERROR &&
                        (e->code == SECRET_ERROR_NO_SUCH_OBJECT || e->code == SECRET_ERROR_IS_LOCKED));
  keychainError out{noStore, e->message ? e->message : "未知错误"};
  g_error_free(e);
  return out;
}

std::unexpected<keychainError> noBus() { return std::unexpected(unreachable("没有会话总线")); }

}  // namespace

KeychainResult<std::optional<std::string>> keychainGet(const std::string& account) {
  if (!sessionBusConfigured()) return noBus();
  quietGLib();
  Deadline d;
  GError* e = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), d.cancellable(), &e, "service", kKeychainService,
                                              "account", account.c_str(), nullptr);
  if (e) return std::unexpected(classify(e, d.expired()));
  if (!secret) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

KeychainResult<void> keychainSet(const std::string& account, const std::string& secret) {
  if (!sessionBusConfigured()) return noBus();
  quietGLib();
  Deadline d;
  GError* e = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, secret.c_str(), d.cancellable(), &e,
                                 "service", kKeychainService, "account", account.c_str(), nullptr);
  if (e) return std::unexpected(classify(e, d.expired()));
  if (!stored) return std::unexpected(keychainError{false, "系统钥匙串没有保存密钥"});
  return {};
}

KeychainResult<void> keychainDelete(const std::string& account) {
  if (!sessionBusConfigured()) return noBus();
  quietGLib();
  Deadline d;
  GError* e = nullptr;
  secret_password_clear_sync(schema(), d.cancellable(), &e, "service", kKeychainService, "account",
                             account.c_str(), nullptr);
  if (e) return std::unexpected(classify(e, d.expired()));
  return {};
}

}  // namespace velto
#endif
