#pragma once
// Hermes Agent: one config.yaml, the relay as the custom provider "velto".
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

// HERMES_HOME/config.yaml, else home/.hermes/config.yaml (where Hermes
// itself looks when the variable is unset).
std::string hermesConfigPath(const std::string& home);
Result<FileMap> buildHermes(const std::string& home, const Params& p);

}  // namespace velto
