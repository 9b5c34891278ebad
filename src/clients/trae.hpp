#pragma once
// Trae CLI: trae_cli.yaml, one "Velto · <model>" entry per agent model in its models list.
#include <string>
#include <string_view>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

// trae_cli/trae_cli.yaml in appSupportDir (%APPDATA% on Windows), no override.
std::string traeConfigPath(const std::string& home);
bool traeManaged(std::string_view text);
Result<FileMap> buildTrae(const std::string& home, const Params& p);

}  // namespace velto
