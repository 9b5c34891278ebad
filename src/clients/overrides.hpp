#pragma once
// Where the variables that a client reads ahead of our files are set: the
// tool's own environment, the user's shell start-up files (on Windows also
// the PowerShell profiles), and the session: launchd on macOS, the registry's
// user and machine environment on Windows.
#include <optional>
#include <string>
#include <vector>

#include "clients/client.hpp"
#include "clients/locate.hpp"

namespace velto {

inline constexpr const char* kEnvironmentSource = "环境变量";
inline constexpr const char* kLaunchdSource = "launchctl";
inline constexpr const char* kUserRegistrySource = "用户环境变量（注册表 HKCU\\Environment）";
inline constexpr const char* kMachineRegistrySource =
    "系统环境变量（注册表 HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment）";

struct foundOverride {
  std::string Name;
  // kEnvironmentSource, a session store's (kLaunchdSource, kUserRegistrySource
  // …) or the start-up file: "~/.zshrc", "~/Documents/PowerShell/profile.ps1",
  // or the whole path of one outside the home.
  std::string Source;
  std::optional<int> Line;  // set for a start-up file only
  bool MovesConfig = false;
  // The value set there (in a start-up file with a leading ~ or $HOME made the
  // home; in a PowerShell profile with $HOME and the known $env: folders
  // expanded); nullopt when only running the shell could tell it. It may be
  // a key: it goes into the check's request and is never shown.
  std::optional<std::string> Value;
};

// The client's override of that name (on Windows in any letter case), or null.
const envOverride* overrideNamed(const Client& c, const std::string& name);

// Every place where one of the client's override variables is set.
std::vector<foundOverride> findOverrides(const Client& c, const std::string& home);

// Set in a session store (launchd, the registry): programs started without a
// shell see it too.
bool fromSessionStore(const foundOverride& f);

// "~/.zshrc 第 2 行", "环境变量", "launchctl" or kUserRegistrySource ….
std::string overridePlace(const foundOverride& f);
// "~/.zshrc 第 2 行设置了 X", "环境变量 X 已设置", "launchctl 为登录会话设置了 X"
// or "用户环境变量 X 已设置（注册表 HKCU\Environment）".
std::string overrideSetting(const foundOverride& f);

// The client's variables (its Overrides, from `found`, and its Reads) as the
// client started from the user's shell sees them: the session's (launchctl,
// for the Overrides only; the machine's, then the user's registry values),
// then this process's environment, then the start-up files in reading order;
// the last known value wins. While VELTO_ONBOARD_HOME is set, a location
// variable comes from the start-up files only.
clientEnvironment environmentOf(const Client& c, const std::string& home, const std::vector<foundOverride>& found);

// The finding whose value the environment holds for name (the place that
// wins), or null when the variable is not set there with a known value.
const foundOverride* settingInEffect(const std::vector<foundOverride>& found, const clientEnvironment& env,
                                     const std::string& name);

// True when the client's files were written where the variable points: the
// locations we wrote follow its value in this process.
bool pathsFollow(const Client& c, const std::string& home, const std::string& name);

}  // namespace velto
