#include "clients/overrides.hpp"

#include <algorithm>

#include "formats/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

namespace velto {
namespace {

#ifdef __APPLE__
constexpr bool kHasLaunchd = true;
#else
constexpr bool kHasLaunchd = false;
#endif

std::optional<std::string> fromEnvironment(const std::string& name) {
  std::string value = getEnv(name.c_str());
  if (trimSpace(value).empty()) return std::nullopt;
  return value;
}

// Variables set for the whole login session (and so for apps started from the
// Dock or Finder) with `launchctl setenv`.
std::optional<std::string> fromLaunchd(const std::string& name) {
  if constexpr (!kHasLaunchd) return std::nullopt;
  auto out = runProgram({"launchctl", "getenv", name});
  if (!out || trimSpace(*out).empty()) return std::nullopt;
  std::string value = *out;
  if (value.ends_with('\n')) value.pop_back();
  return value;
}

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

// Every place that sets one of names: the environment (and launchd when
// asked), then the start-up files in reading order.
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
    if (!withLaunchd) continue;
    if (auto value = fromLaunchd(name)) found.push_back({name, kLaunchdSource, std::nullopt, moves(name), value});
  }
  for (const auto& file : startupFiles()) {
    auto text = readFile(joinPath(home, file));
    if (!text) continue;
    for (auto& s : shellSettings(*text, shellDialectOf(file)))
      if (std::ranges::find(names, s.Name) != names.end())
        found.push_back({s.Name, "~/" + file, s.Line, moves(s.Name), startupValue(s.Value, home)});
  }
  return found;
}

// Later places win over earlier ones: launchd, then the environment, then the start-up files.
int rankOf(const foundOverride& f) {
  if (f.Line) return 2;
  return f.Source == kEnvironmentSource ? 1 : 0;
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
    if (o.Name == name) return &o;
  return nullptr;
}

const std::vector<std::string>& startupFiles() {
  static const std::vector<std::string> files = {".zshenv", ".zprofile", ".zshrc", ".bash_profile",
                                                 ".bashrc", ".profile",  ".config/fish/config.fish"};
  return files;
}

std::vector<foundOverride> findOverrides(const Client& c, const std::string& home) {
  std::vector<std::string> names;
  for (const auto& o : c.Overrides) names.push_back(o.Name);
  return findSettings(c, home, names, true);
}

std::string overridePlace(const foundOverride& f) {
  if (f.Line) return f.Source + " 第 " + std::to_string(*f.Line) + " 行";
  return f.Source;
}

std::string overrideSetting(const foundOverride& f) {
  if (f.Line) return overridePlace(f) + "设置了 " + f.Name;
  if (f.Source == kEnvironmentSource) return "环境变量 " + f.Name + " 已设置";
  return "launchctl 为登录会话设置了 " + f.Name;
}

clientEnvironment environmentOf(const Client& c, const std::string& home, const std::vector<foundOverride>& found) {
  clientEnvironment env;
  for (const auto& o : c.Overrides) env[o.Name] = "";
  for (const auto& name : c.Reads) env[name] = "";
  const bool testHome = !getEnv("VELTO_ONBOARD_HOME").empty();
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
  return std::ranges::any_of(c.Paths(home), [&](const std::string& p) {
    return p == dir || p.starts_with(dir.ends_with('/') ? dir : dir + "/");
  });
}

}  // namespace velto
