#pragma once
// Claude Desktop: both data directories switched to 3p mode, plus one gateway
// configuration of the relay's own in the 3p configuration library.
#include <optional>
#include <string>
#include <vector>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

// The relay's entry in the configuration library (its file name and index id).
inline constexpr const char* kClaudeDesktopEntryID = "00000000-0000-4000-8000-00000000b0d1";

// The data directory of the normal mode (threeP false, "Claude") or of the 3p
// mode ("Claude-3p"), inside the given application-support directory.
std::string claudeDataDir(const std::string& supportDir, bool threeP);

// The container of the packaged (MSIX) app, when it is installed: the one
// that the app has used, else the first.
std::optional<std::string> claudeDesktopPackage(const std::string& home);

// normal config, 3p config, the relay's gateway configuration, the library index.
std::vector<std::string> claudeDesktopPaths(const std::string& home);

Result<FileMap> buildClaudeDesktop(const std::string& home, const Params& p);

// One {name[, anthropicFamilyTier][, isFamilyDefault]} per model, in order.
Json claudeInferenceModels(const std::vector<std::string>& models);

// The library index's entries without the relay's, named where unnamed, the relay's last.
Json claudeLibraryEntries(const Json& oldEntries);

}  // namespace velto
