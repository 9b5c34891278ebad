#pragma once
// ZCode: ~/.zcode/v2/provider_config.json, the relay's provider rule and one
// model rule per chosen model (media models included).
#include <string>
#include <vector>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

std::string zcodeProviderPath(const std::string& home);  // home/.zcode/v2/provider_config.json
Result<FileMap> buildZCode(const std::string& home, const Params& p);

// Refreshes (or adds) the relay's model rules inside the document's "config" object.
void applyZCodeModelRules(Json& config, const Params& p);

// The reasoning levels offered for a model; empty means "leave reasoningLevel alone".
std::vector<std::string> zcodeReasoningLevels(const catalogItem& item);

// The old provider rules with the relay's replaced by newRule, in the old one's place.
Json zcodeProviderRules(const Json& oldRules, Json newRule);

}  // namespace velto
