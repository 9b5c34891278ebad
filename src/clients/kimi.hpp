#pragma once
// Kimi Code: one config.toml in the Kimi home.
#include <cstdint>
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

std::string kimiHome(const std::string& home);  // KIMI_CODE_HOME, else home/.kimi-code
Result<FileMap> buildKimi(const std::string& home, const Params& p);

// The model's context window for the TOML clients: the catalogue's figure when
// it is above 0, else 200000.
int64_t kimiContext(const std::string& model, const Params& p);

}  // namespace velto
