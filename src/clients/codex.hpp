#pragma once
// Codex: config.toml, auth.json and the relay's model catalogue file in the Codex home.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

std::string codexHome(const std::string& home);  // CODEX_HOME, else home/.codex
Result<FileMap> buildCodex(const std::string& home, const Params& p);

// The model catalogue that config.toml's model_catalog_json names: one entry per model.
Json catalogEntries(const std::vector<std::string>& models, const Params& p);
Json codexReasoningLevels(const std::vector<std::string>& efforts);
bool codexLevelAllowed(std::string_view effort);
Json codexModalities(const catalogItem& item);

}  // namespace velto
