#pragma once
// OpenClaw: ~/.openclaw/openclaw.json with the relay as the provider "velto".
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

std::string openclawConfigPath(const std::string& home);  // home/.openclaw/openclaw.json
Result<FileMap> buildOpenClaw(const std::string& home, const Params& p);
Json openclawModelEntry(const std::string& model, const Params& p);

}  // namespace velto
