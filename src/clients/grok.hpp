#pragma once
// Grok Build: one config.toml in the Grok home.
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

std::string grokHome(const std::string& home);  // GROK_HOME, else home/.grok
Result<FileMap> buildGrok(const std::string& home, const Params& p);

}  // namespace velto
