#include "clients/overrides.hpp"

#include <algorithm>

#include "formats/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/powershell_env.hpp"
#include "platform/session_env.hpp"
#include "platform/shell_env.hpp"

namespace velto {
namespace {

std::optional<std::string> fromEnvironment(const std::string& name) {
  std::string value = getEnv(name.c_str());
  if (trimSpace(value).empty()) return std::nullopt;
  return value;
}

// How each session store is named to the user, and how far it ranks: a
// store of a higher rank wins over one of a lower rank.
struct storeLabel {
  sessionStore store;
  const char* source;
  const char* before;  // the setting's text around the variable's name
  const char* after;
  int rank;
};
constexpr storeLabel kStoreLabels[] = {
    {sessionStore::launchd, kLaunchdSource, "launchctl 为登录会话设置了 ", "", 0},
    {sessionStore::machineRegistry, kMachineRegistrySource, "系统环境变量 ",
     " 已设置（注册表 HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment）", 0},
    {sessionStore::userRegistry, kUserRegistrySource, "用户环境变量 ", " 已设置（注册表 HKCU\\Environment）", 1},
};

const storeLabel* labelOf(sessionStore store) {
  return &*std::ranges::find(kStoreLabels, store, &storeLabel::store);
}

const storeLabel* labelOf(const std::string& source) {
  auto it = std::ranges::find_if(kStoreLabels, [&](const storeLabel& l) { return source == l.source; });
  return it == std::end(kStoreLabels) ? nullptr : &*it;
}

// VELTO_ONBOARD_HOME is set: nothing outside that home may move a client's files.
bool testHomeSet() { return !getEnv("VELTO_ONBOARD_HOME").empty(); }

bool isLocation(const Client& c, const std::string& name) {
  const envOverride* o = overrideNamed(c, name);
  return o && (o->MovesConfig || o->MergesConfig);
}

// A start-up file's value as the shell gives it, when that needs no more than
// the home directory: "~/x", "$HOME/x" and "${HOME}/x" begin at the home.
std::optional<std::string> startupValue(const std::optional<std::string>& raw, const std::string& home) {
  if (!raw) return std::nullopt;
  std::string value = *raw;
  for (std::string_view prefix : {"${HOME}", "$HOME", "~"}) {
    if (!value.starts_with(prefix)) continue;
    const std::string rest = value.substr(prefix.size());
    if (rest.empty() || rest.starts_with('/')) value = home + rest;
    break;
  }
  if (value.find_first_of("$`") != std::string::npos) return std::nullopt;
  return value;
}

// What a PowerShell profile can refer to and we know: the home, and the
// application-data folders (the home's own while VELTO_ONBOARD_HOME is set).
powershellValues profileValues(const std::string& home) {
  return {{"HOME", home},
          {"env:USERPROFILE", home},
          {"env:APPDATA", appSupportDir(home)},
          {"env:LOCALAPPDATA", localAppDataDir(home)}};
}

// Every variable that the start-up file sets, with the values known.
std::vector<shellSetting> startupSettings(const std::string& file, const std::string& text, const std::string& home) {
  const shellDialect dialect = shellDialectOf(file);
  if (dialect == shellDialect::powershell) return powershellSettings(text, profileValues(home));
  auto settings = shellSettings(text, dialect);
  for (auto& s : settings) s.Value = startupValue(s.Value, home);
  return settings;
}

// "~/.zshrc" for a file in the home, else the whole path.
std::string shownPath(const std::string& file, const std::string& home) {
  const std::string prefix = home.ends_with('/') ? home : home + "/";
  return file.starts_with(prefix) ? "~/" + file.substr(prefix.size()) : file;
}

// Every place that sets one of names: the environment and the session stores,
// then the start-up files in reading order. A finding carries the name as
// `names` spells it. launchd is asked only withLaunchd: that runs launchctl
// once for every name.
std::vector<foundOverride> findSettings(const Client& c, const std::string& home,
                                        const std::vector<std::string>& names, bool withLaunchd) {
  std::vector<foundOverride> found;
  if (names.empty()) return found;
  auto moves = [&](const std::string& name) {
    const envOverride* o = overrideNamed(c, name);
    return o && o->MovesConfig;
  };
  for (const auto& name : names) {
    if (auto value = fromEnvironment(name)) found.push_back({name, kEnvironmentSource, std::nullopt, moves(name), value});
    for (sessionStore store : sessionStores()) {
      if (store == sessionStore::launchd && !withLaunchd) continue;
      if (auto value = sessionVariable(store, name))
        found.push_back({name, labelOf(store)->source, std::nullopt, moves(name), value});
    }
  }
  for (const auto& file : shellStartupFiles(home, testHomeSet())) {
    auto text = readFile(file);
    if (!text) continue;
    for (auto& s : startupSettings(file, *text, home)) {
      auto name = std::ranges::find_if(names, [&](const std::string& n) { return sameVariableName(n, s.Name); });
      if (name != names.end())
        found.push_back({*name, shownPath(file, home), s.Line, moves(*name), std::move(s.Value)});
    }
  }
  return found;
}

// Later places win over earlier ones: the session stores, then the
// environment, then the start-up files.
int rankOf(const foundOverride& f) {
  if (f.Line) return 3;
  if (f.Source == kEnvironmentSource) return 2;
  const storeLabel* store = labelOf(f.Source);
  return store ? store->rank : 0;
}

void fold(clientEnvironment& env, std::map<std::string, int>& ranks, const Client& c,
          const std::vector<foundOverride>& found, bool testHome) {
  for (const auto& f : found) {
    if (!f.Value || (testHome && !f.Line && isLocation(c, f.Name))) continue;
    auto rank = ranks.find(f.Name);
    if (rank != ranks.end() && rank->second > rankOf(f)) continue;
    ranks[f.Name] = rankOf(f);
    env[f.Name] = *f.Value;
  }
}

}  // namespace

const envOverride* overrideNamed(const Client& c, const std::string& name) {
  for (const auto& o : c.Overrides)
    if (sameVariableName(o.Name, name)) return &o;
  return nullptr;
}

std::vector<foundOverride> findOverrides(const Client& c, const std::string& home) {
  std::vector<std::string> names;
  for (const auto& o : c.Overrides) names.push_back(o.Name);
  return findSettings(c, home, names, true);
}

bool fromSessionStore(const foundOverride& f) { return !f.Line && labelOf(f.Source); }

std::string overridePlace(const foundOverride& f) {
  if (f.Line) return f.Source + " 第 " + std::to_string(*f.Line) + " 行";
  return f.Source;
}

std::string overrideSetting(const foundOverride& f) {
  if (f.Line) return overridePlace(f) + "设置了 " + f.Name;
  if (f.Source == kEnvironmentSource) return "环境变量 " + f.Name + " 已设置";
  const storeLabel* store = labelOf(f.Source);
  if (!store) return f.Source + " 设置了 " + f.Name;
  return store->before + f.Name + store->after;
}

clientEnvironment environmentOf(const Client& c, const std::string& home, const std::vector<foundOverride>& found) {
  clientEnvironment env;
  for (const auto& o : c.Overrides) env[o.Name] = "";
  for (const auto& name : c.Reads) env[name] = "";
  const bool testHome = testHomeSet();
  std::map<std::string, int> ranks;
  fold(env, ranks, c, found, testHome);
  fold(env, ranks, c, findSettings(c, home, c.Reads, false), testHome);
  return env;
}

const foundOverride* settingInEffect(const std::vector<foundOverride>& found, const clientEnvironment& env,
                                     const std::string& name) {
  auto it = env.find(name);
  if (it == env.end() || it->second.empty()) return nullptr;
  const foundOverride* best = nullptr;
  for (const auto& f : found)
    if (f.Name == name && f.Value == it->second && (!best || rankOf(f) >= rankOf(*best))) best = &f;
  return best;
}

bool pathsFollow(const Client& c, const std::string& home, const std::string& name) {
  std::string dir = envPath(name.c_str());
  if (dir.empty()) return false;
  if (!isAbsolutePath(dir)) dir = joinPath(home, dir);  // a folder name under the home
  dir = comparablePath(dir);
  return std::ranges::any_of(c.Paths(home), [&](const std::string& path) {
    const std::string p = comparablePath(path);
    return p == dir || p.starts_with(dir.ends_with('/') ? dir : dir + "/");
  });
}

}  // namespace velto
