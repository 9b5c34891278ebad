#include "platform/known_folders.hpp"

namespace velto {

std::optional<std::string> systemFolder(KnownFolder) { return std::nullopt; }

std::string folderBelowHome(KnownFolder folder) {
  return folder == KnownFolder::AppPackages ? "" : "Library/Application Support";
}

}  // namespace velto
