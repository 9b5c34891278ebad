#include "clients/provider_keys.hpp"

#include <algorithm>
#include <map>

#include "clients/locate.hpp"

namespace velto {
namespace {

// Pi's table of key variables per provider (the first set one counts).
const std::map<std::string, std::vector<std::string>>& keyVariables() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"github-copilot", {"COPILOT_GITHUB_TOKEN", "GH_TOKEN", "GITHUB_TOKEN"}},
      {"anthropic", {"ANTHROPIC_OAUTH_TOKEN", "ANTHROPIC_API_KEY"}},
      {"openai", {"OPENAI_API_KEY"}},
      {"azure-openai-responses", {"AZURE_OPENAI_API_KEY"}},
      {"deepseek", {"DEEPSEEK_API_KEY"}},
      {"google", {"GEMINI_API_KEY"}},
      {"google-vertex", {"GOOGLE_CLOUD_API_KEY"}},
      {"groq", {"GROQ_API_KEY"}},
      {"cerebras", {"CEREBRAS_API_KEY"}},
      {"xai", {"XAI_API_KEY"}},
      {"openrouter", {"OPENROUTER_API_KEY"}},
      {"vercel-ai-gateway", {"AI_GATEWAY_API_KEY"}},
      {"zai", {"ZAI_API_KEY"}},
      {"mistral", {"MISTRAL_API_KEY"}},
      {"minimax", {"MINIMAX_API_KEY"}},
      {"minimax-cn", {"MINIMAX_CN_API_KEY"}},
      {"moonshotai", {"MOONSHOT_API_KEY"}},
      {"moonshotai-cn", {"MOONSHOT_API_KEY"}},
      {"huggingface", {"HF_TOKEN"}},
      {"fireworks", {"FIREWORKS_API_KEY"}},
      {"opencode", {"OPENCODE_API_KEY"}},
      {"opencode-go", {"OPENCODE_API_KEY"}},
      {"kimi-coding", {"KIMI_API_KEY"}},
      {"cloudflare-workers-ai", {"CLOUDFLARE_API_KEY"}},
      {"cloudflare-ai-gateway", {"CLOUDFLARE_API_KEY"}},
      {"xiaomi", {"XIAOMI_API_KEY"}},
      {"xiaomi-token-plan-cn", {"XIAOMI_TOKEN_PLAN_CN_API_KEY"}},
      {"xiaomi-token-plan-ams", {"XIAOMI_TOKEN_PLAN_AMS_API_KEY"}},
      {"xiaomi-token-plan-sgp", {"XIAOMI_TOKEN_PLAN_SGP_API_KEY"}},
  };
  return table;
}

}  // namespace

std::vector<std::string> providerKeyVariables(const std::string& provider) {
  if (auto it = keyVariables().find(provider); it != keyVariables().end()) return it->second;
  std::string name;
  for (char c : provider) name += c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return {name + "_API_KEY"};
}

std::vector<std::string> knownKeyProviders() {
  std::vector<std::string> providers;
  for (const auto& [provider, variables] : keyVariables()) providers.push_back(provider);
  return providers;
}

std::vector<std::string> allProviderKeyVariables() {
  std::vector<std::string> names;
  for (const auto& [provider, variables] : keyVariables())
    for (const auto& name : variables)
      if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  return names;
}

bool providerKeySet(const std::string& provider) {
  return std::ranges::any_of(providerKeyVariables(provider),
                             [](const std::string& name) { return !clientVariable(name).empty(); });
}

}  // namespace velto
