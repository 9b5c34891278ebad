#include "platform/known_folders.hpp"

#include "platform/files.hpp"
#include "platform/win32.hpp"
// After windows.h, which they need.
#include <shlobj.h>

namespace velto {

namespace {

std::optional<std::string> shellFolder(REFKNOWNFOLDERID id) {
  wchar_t* folder = nullptr;
  std::optional<std::string> path;
  if (::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &folder) == S_OK && folder && *folder)
    path = forwardSlashes(narrow(folder));
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::optional<std::string> systemFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData: return shellFolder(FOLDERID_RoamingAppData);
    case KnownFolder::LocalAppData: return shellFolder(FOLDERID_LocalAppData);
    case KnownFolder::AppPackages:
      if (auto local = shellFolder(FOLDERID_LocalAppData)) return joinPath(*local, "Packages");
      return std::nullopt;
    case KnownFolder::Documents: return shellFolder(FOLDERID_Documents);
    case KnownFolder::ProgramFiles: return shellFolder(FOLDERID_ProgramFiles);
    case KnownFolder::System: return shellFolder(FOLDERID_System);
  }
  return std::nullopt;
}

std::string folderBelowHome(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData: return "AppData/Roaming";
    case KnownFolder::LocalAppData: return "AppData/Local";
    case KnownFolder::AppPackages: return "AppData/Local/Packages";
    case KnownFolder::Documents: return "Documents";
    case KnownFolder::ProgramFiles:
    case KnownFolder::System: return "";
  }
  return {};
}

}  // namespace velto
