#pragma once
// Pi: models.json (providers) and settings.json (defaults) in the Pi agent directory.
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

std::string piHome(const std::string& home);  // PI_CODING_AGENT_DIR, else home/.pi/agent
Result<FileMap> buildPi(const std::string& home, const Params& p);

// One entry of the relay provider's "models" list.
Json piModelEntry(const std::string& model, const Params& p);

}  // namespace velto
