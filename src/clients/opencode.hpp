#pragma once
// OpenCode: one JSON-with-comments file with the relay as the provider "velto".
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

inline constexpr const char* kOpenCodeSchema = "https://opencode.ai/config.json";

// XDG_CONFIG_HOME when it is absolute, else home/.config.
std::string xdgConfig(const std::string& home);
// OPENCODE_CONFIG, else opencode.json or opencode.jsonc in xdgConfig/opencode.
std::string opencodeConfigPath(const std::string& home);

Result<FileMap> buildOpenCode(const std::string& home, const Params& p);
Json opencodeModelEntry(const std::string& model, const Params& p);
Json opencodeModalities(const catalogItem& item);

}  // namespace velto
