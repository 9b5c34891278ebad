#pragma once
// Where the variables that the user's programs start with are set outside this
// program: the session stores that every program sees (launchd's login
// session on macOS; the registry's user and machine environment on Windows;
// none on Linux) and the start-up files of the user's shells.
#include <optional>
#include <string>
#include <vector>

namespace velto {

enum class sessionStore { launchd, userRegistry, machineRegistry };

// This system's stores, the one that gives way first (the machine's
// registry values give way to the user's).
const std::vector<sessionStore>& sessionStores();

// The variable as the store sets it (on Windows REG_SZ, or REG_EXPAND_SZ
// with its %NAME% expanded); nullopt when it is not set there or blank.
std::optional<std::string> sessionVariable(sessionStore store, const std::string& name);

// How the user starts a program without a shell, as an example in a remark:
// "从程序坞或访达打开"; on Windows "从开始菜单或桌面快捷方式打开".
const char* desktopStartExample();

// The start-up files of the shells that programs are started from, absolute,
// in reading order: zsh, bash, sh and fish files in the home; on Windows
// Git Bash's two and the PowerShell profiles in PowerShell's order (all
// users', then the user's in Documents, both editions). With homeOnly the
// files outside the home are left out and Documents is the home's.
std::vector<std::string> shellStartupFiles(const std::string& home, bool homeOnly);

}  // namespace velto
