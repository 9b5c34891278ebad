#pragma once
// The variables in which the usual AI providers' keys are found, as the
// clients that can use several providers (Pi, OpenClaw) look them up.
#include <string>
#include <vector>

namespace velto {

// "anthropic" → ANTHROPIC_OAUTH_TOKEN, ANTHROPIC_API_KEY; a provider the table
// does not know → "<PROVIDER>_API_KEY" (upper case, "-" as "_").
std::vector<std::string> providerKeyVariables(const std::string& provider);

// The providers of the table.
std::vector<std::string> knownKeyProviders();

// Every variable of the table, once (for a client's Reads).
std::vector<std::string> allProviderKeyVariables();

// Whether one of the provider's variables is set where the client starts.
bool providerKeySet(const std::string& provider);

}  // namespace velto
