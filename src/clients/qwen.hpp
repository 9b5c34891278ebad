#pragma once
// Qwen Code: settings.json (providers naming VELTO_API_KEY) and .env (the key) in ~/.qwen.
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

std::string qwenHome(const std::string& home);  // home/.qwen, no override
Result<FileMap> buildQwen(const std::string& home, const Params& p);

}  // namespace velto
