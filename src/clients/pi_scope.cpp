#include "clients/pi_scope.hpp"

#include <algorithm>
#include <array>

#include "clients/locate.hpp"
#include "clients/provider_keys.hpp"
#include "formats/glob.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr std::array<std::string_view, 6> kThinkingLevels = {"off", "minimal", "low", "medium", "high", "xhigh"};

bool isThinkingLevel(std::string_view level) { return std::ranges::find(kThinkingLevels, level) != kThinkingLevels.end(); }

std::string lower(std::string_view text) { return asciiLower(text); }

constexpr std::array<const char*, 5> kBedrockVariables = {"AWS_PROFILE", "AWS_BEARER_TOKEN_BEDROCK",
                                                          "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
                                                          "AWS_CONTAINER_CREDENTIALS_FULL_URI", "AWS_WEB_IDENTITY_TOKEN_FILE"};

bool isSet(std::string_view name) { return !clientVariable(name).empty(); }

bool bedrockCredentials() {
  return std::ranges::any_of(kBedrockVariables, isSet) || (isSet("AWS_ACCESS_KEY_ID") && isSet("AWS_SECRET_ACCESS_KEY"));
}

bool globMatches(const std::string& pattern, const std::string& text) { return globMatch(pattern, text); }

std::string fullID(const piModel& m) { return m.Provider + "/" + m.ID; }

// A reference that names exactly one model: "provider/id", or an id that one model alone has.
std::optional<piModel> exactMatch(const std::string& reference, const std::vector<piModel>& available) {
  const std::string wanted = lower(trimSpace(reference));
  if (wanted.empty()) return std::nullopt;
  auto unique = [&](auto&& test) -> std::optional<std::optional<piModel>> {
    std::vector<piModel> hits;
    for (const auto& m : available)
      if (test(m)) hits.push_back(m);
    if (hits.empty()) return std::nullopt;  // no verdict: try the next way
    return hits.size() == 1 ? std::optional<piModel>(hits.front()) : std::optional<piModel>();
  };
  if (auto hit = unique([&](const piModel& m) { return lower(fullID(m)) == wanted; })) return *hit;
  if (size_t slash = wanted.find('/'); slash != std::string::npos) {
    const std::string provider = trimSpace(wanted.substr(0, slash)), id = trimSpace(wanted.substr(slash + 1));
    if (!provider.empty() && !id.empty())
      if (auto hit = unique([&](const piModel& m) { return lower(m.Provider) == provider && lower(m.ID) == id; }))
        return *hit;
  }
  return unique([&](const piModel& m) { return lower(m.ID) == wanted; }).value_or(std::nullopt);
}

// Dated ids end in -YYYYMMDD; every other id (and any ending in -latest) is an alias.
bool isAlias(const std::string& id) {
  if (id.ends_with("-latest")) return true;
  if (id.size() < 9 || id[id.size() - 9] != '-') return true;
  return !std::all_of(id.end() - 8, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<piModel> partialMatch(const std::string& pattern, const std::vector<piModel>& available) {
  const std::string part = lower(pattern);
  std::vector<piModel> aliases, dated;
  for (const auto& m : available)
    if (lower(m.ID).contains(part) || lower(m.Name).contains(part)) (isAlias(m.ID) ? aliases : dated).push_back(m);
  auto& pick = aliases.empty() ? dated : aliases;
  if (pick.empty()) return std::nullopt;
  return *std::ranges::max_element(pick, {}, &piModel::ID);
}

std::optional<piModel> matchOne(const std::string& pattern, const std::vector<piModel>& available) {
  if (auto exact = exactMatch(pattern, available)) return exact;
  if (auto partial = partialMatch(pattern, available)) return partial;
  const size_t colon = pattern.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  return matchOne(pattern.substr(0, colon), available);  // a thinking level, or a bad one Pi drops
}

std::string quotedAfter(const std::string& line, std::string_view key) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const size_t open = line.find('"', at + key.size());
  const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
  return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// models.generated.js lists each model as lines `id: "…"`, `name: "…"`, …, `provider: "…"`.
std::vector<piModel> parseCatalogue(std::string_view text) {
  std::vector<piModel> models;
  piModel current;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trimSpace(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with("id: \"")) current = {"", quotedAfter(line, "id:"), ""};
    else if (line.starts_with("name: \"")) current.Name = quotedAfter(line, "name:");
    else if (line.starts_with("provider: \"") && !current.ID.empty()) {
      current.Provider = quotedAfter(line, "provider:");
      models.push_back(current);
      current = {};
    }
  }
  return models;
}

}  // namespace

std::vector<piModel> piScope(const std::vector<std::string>& patterns, const std::vector<piModel>& available) {
  std::vector<piModel> scope;
  auto add = [&](const piModel& m) {
    if (std::ranges::find(scope, m) == scope.end()) scope.push_back(m);
  };
  for (std::string pattern : patterns) {
    if (pattern.find_first_of("*?[") == std::string::npos) {
      if (auto m = matchOne(pattern, available)) add(*m);
      continue;
    }
    if (size_t colon = pattern.rfind(':'); colon != std::string::npos && isThinkingLevel(pattern.substr(colon + 1)))
      pattern.resize(colon);
    for (const auto& m : available)
      if (globMatches(pattern, fullID(m)) || globMatches(pattern, m.ID)) add(m);
  }
  return scope;
}

std::optional<std::vector<piModel>> piBuiltInModels() {
  auto file = besideInstalled("pi", "node_modules/@mariozechner/pi-ai/dist/models.generated.js");
  if (!file) return std::nullopt;
  auto text = readFile(*file);
  if (!text) return std::nullopt;
  return parseCatalogue(*text);
}

std::vector<std::string> piCredentialedProviders(const Json& auth) {
  std::vector<std::string> providers;
  if (auth.is_object())
    for (const auto& [provider, entry] : auth.items())
      if (!entry.is_null()) providers.push_back(provider);
  for (const auto& provider : knownKeyProviders())
    if (providerKeySet(provider) && std::ranges::find(providers, provider) == providers.end())
      providers.push_back(provider);
  if (bedrockCredentials() && std::ranges::find(providers, "amazon-bedrock") == providers.end())
    providers.push_back("amazon-bedrock");
  return providers;
}

std::vector<std::string> piKeyVariables() {
  std::vector<std::string> names = allProviderKeyVariables();
  for (const char* name : kBedrockVariables) names.push_back(name);
  names.push_back("AWS_ACCESS_KEY_ID");
  names.push_back("AWS_SECRET_ACCESS_KEY");
  return names;
}

std::string piConfigValue(const std::string& value) {
  if (std::string set = clientVariable(value); !value.empty() && !set.empty()) return set;
  return value;
}

}  // namespace velto
