#include "platform/known_folders.hpp"

namespace velto {

std::optional<std::string> systemFolder(KnownFolder) { return std::nullopt; }

std::string folderBelowHome(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData:
    case KnownFolder::LocalAppData: return "Library/Application Support";
    case KnownFolder::Documents: return "Documents";
    default: return "";
  }
}

}  // namespace velto
