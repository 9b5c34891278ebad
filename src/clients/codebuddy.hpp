#pragma once
// CodeBuddy: one models.json of self-contained model records in ~/.codebuddy.
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

std::string codebuddyHome(const std::string& home);  // home/.codebuddy, no override
Result<FileMap> buildCodeBuddy(const std::string& home, const Params& p);

// The relay's record for one model, capabilities from the catalogue.
Json codebuddyRecord(const std::string& model, const Params& p);

}  // namespace velto
