#pragma once
// The per-user folders where applications keep their data, as the system
// names them. Paths come with forward slashes.
#include <optional>
#include <string>

namespace velto {

enum class KnownFolder {
  RoamingAppData,  // %APPDATA% on Windows; Library/Application Support elsewhere
  LocalAppData,    // %LOCALAPPDATA% on Windows; Library/Application Support elsewhere
  AppPackages,     // %LOCALAPPDATA%\Packages, the packaged (MSIX) apps' containers; Windows only
  Documents,       // the user's Documents, which Windows may keep in OneDrive; Documents below the home elsewhere
  ProgramFiles,    // Windows only, never below a home
  System,          // Windows' System32, never below a home
};

// The folder as the system gives it for the user running the program;
// nullopt when the system keeps no such folder of its own (then it lies
// below the home, see folderBelowHome).
std::optional<std::string> systemFolder(KnownFolder folder);

// The folder's place below a home, relative to it ("AppData/Roaming" on
// Windows, "Library/Application Support" elsewhere); empty for a folder that
// this system does not have.
std::string folderBelowHome(KnownFolder folder);

}  // namespace velto
