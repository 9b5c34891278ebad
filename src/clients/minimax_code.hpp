#pragma once
// MiniMax Code: config.yaml in its data directory, the relay under custom_provider → velto.
#include <string>
#include <string_view>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

// MINIMAX_DATA_DIR, else MAVIS_DATA_DIR, else home/.minimax.
std::string minimaxCodeHome(const std::string& home);
bool minimaxCodeManaged(std::string_view text);
Result<FileMap> buildMinimaxCode(const std::string& home, const Params& p);

}  // namespace velto
