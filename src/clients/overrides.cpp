#include "clients/overrides.hpp"

#include <algorithm>

#include "clients/locate.hpp"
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

bool setInEnvironment(const std::string& name) { return !trimSpace(getEnv(name.c_str())).empty(); }

// Variables set for the whole login session (and so for apps started from the
// Dock or Finder) with `launchctl setenv`.
bool setInLaunchd(const std::string& name) {
  if constexpr (!kHasLaunchd) return false;
  auto out = runProgram({"launchctl", "getenv", name});
  return out && !trimSpace(*out).empty();
}

const envOverride* overrideNamed(const Client& c, const std::string& name) {
  for (const auto& o : c.Overrides)
    if (o.Name == name) return &o;
  return nullptr;
}

// True when the client's files were written where the variable points, that
// is, the locations we wrote follow its value in this process.
bool pathsFollow(const Client& c, const std::string& home, const std::string& name) {
  std::string dir = envPath(name.c_str());
  if (dir.empty()) return false;
  if (!dir.starts_with('/')) dir = joinPath(home, dir);  // a folder name under the home
  return std::ranges::any_of(c.Paths(home), [&](const std::string& p) {
    return p == dir || p.starts_with(dir.ends_with('/') ? dir : dir + "/");
  });
}

}  // namespace

const std::vector<std::string>& startupFiles() {
  static const std::vector<std::string> files = {".zshenv", ".zprofile", ".zshrc", ".bash_profile",
                                                 ".bashrc", ".profile",  ".config/fish/config.fish"};
  return files;
}

std::vector<foundOverride> findOverrides(const Client& c, const std::string& home) {
  std::vector<foundOverride> found;
  if (c.Overrides.empty()) return found;
  for (const auto& o : c.Overrides) {
    if (setInEnvironment(o.Name)) found.push_back({o.Name, kEnvironmentSource, std::nullopt, o.MovesConfig});
    if (setInLaunchd(o.Name)) found.push_back({o.Name, kLaunchdSource, std::nullopt, o.MovesConfig});
  }
  for (const auto& file : startupFiles()) {
    auto text = readFile(joinPath(home, file));
    if (!text) continue;
    for (const auto& s : shellSettings(*text, shellDialectOf(file)))
      if (const envOverride* o = overrideNamed(c, s.Name))
        found.push_back({s.Name, "~/" + file, s.Line, o->MovesConfig});
  }
  return found;
}

std::string overrideWarning(const Client& c, const std::string& home, const foundOverride& f) {
  std::string text;
  if (f.Line) text = f.Source + " 第 " + std::to_string(*f.Line) + " 行设置了 " + f.Name;
  else if (f.Source == kEnvironmentSource) text = "环境变量 " + f.Name + " 已设置";
  else text = "launchctl 为登录会话设置了 " + f.Name;
  if (!f.MovesConfig) return text + "：" + c.Name + " 会先用它，而不是这里写入的设置";
  if (pathsFollow(c, home, f.Name))
    return text + "：这里已按它写入 " + c.Name + " 的配置；不带这个变量启动的 " + c.Name +
           "（例如从程序坞或访达打开）仍会读默认位置的配置";
  return text + "：" + c.Name + " 会读那里的配置，而不是这里写入的文件";
}

}  // namespace velto
