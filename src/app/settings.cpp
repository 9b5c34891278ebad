// The remembered relay address and key.
#include "app/operations.hpp"
#include "formats/text.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

namespace velto {

localSettings rememberedSettings() { return loadSettings(); }

AppResult<settingsSaved> rememberSettings(localSettings settings) {
  settings.Base = trimBase(settings.Base);
  settings.Key = trimSpace(settings.Key);
  if (settings.Key.empty()) return settingsSaved{false};
  auto lock = lockWrites();
  if (!lock) return appError(ErrorKind::LocalFailure, lock.error().message);
  if (auto st = saveSettings(settings); !st) return appError(ErrorKind::LocalFailure, st.error().message);
  return settingsSaved{true};
}

AppResult<bool> forgetRemembered() {
  const localSettings before = loadSettings();
  auto lock = lockWrites();
  if (!lock) return appError(ErrorKind::LocalFailure, lock.error().message);
  if (auto st = forgetSettings(); !st) return appError(ErrorKind::LocalFailure, st.error().message);
  return !before.Base.empty() || !before.Key.empty();
}

}  // namespace velto
