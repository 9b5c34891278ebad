// Claude Code: ~/.claude/settings.json, relay settings under its "env" object.
#include "clients/connection.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "platform/files.hpp"

namespace velto {

namespace {

// Anthropic's own API: an address equal to it means the client is not redirected.
constexpr const char* kAnthropicAPI = "https://api.anthropic.com";

std::vector<std::string> claudeCodePaths(const std::string& home) {
  const std::string dir = joinPath(home, ".claude");
  const std::string settings = joinPath(dir, "settings.json");
  const std::string legacy = joinPath(dir, "claude.json");
  if (!fileExists(settings) && fileExists(legacy)) return {legacy};
  return {settings};
}

std::string claudeCodeSettingsPath(const std::string& home) { return claudeCodePaths(home).front(); }

std::vector<std::string> detectClaudeCode(const std::string& home) {
  return concatPaths({exists({joinPath(home, ".claude")}), lookPath({"claude"})});
}

bool claudeCodeManaged(const std::string& home) {
  auto root = readJSON(claudeCodeSettingsPath(home));
  if (!root) return false;
  auto base = jsonPointer(*root, "env/ANTHROPIC_BASE_URL");
  return base && base->is_string() && !base->get_ref<const std::string&>().empty() &&
         *base != kAnthropicAPI;
}

Result<FileMap> buildClaudeCode(const std::string& home, const Params& p) {
  const std::string path = claudeCodeSettingsPath(home);
  auto root = parseJSONObject(readText(path), "Claude Code settings.json");
  if (!root) return std::unexpected(root.error());
  Json& env = ensureObject(*root, {"env"});
  env.erase("ANTHROPIC_API_KEY");
  const std::string primary = agentModels(p).primary;
  env["ANTHROPIC_BASE_URL"] = p.Base;
  env["ANTHROPIC_AUTH_TOKEN"] = p.Key;
  for (const char* key : {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
                          "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL"})
    env[key] = primary;
  if (!env.contains("CLAUDE_CODE_SUBAGENT_MODEL")) env["CLAUDE_CODE_SUBAGENT_MODEL"] = primary;
  env["CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"] = "1";
  (*root)["model"] = primary;
  return FileMap{{path, renderJSON(*root)}};
}

// ANTHROPIC_AUTH_TOKEN goes out as a Bearer token; only without it does
// ANTHROPIC_API_KEY count, sent as x-api-key.
Result<clientConnection> claudeCodeConnection(const std::string& home) {
  const std::string label = "Claude Code settings.json";
  auto root = readConfigJSON(claudeCodeSettingsPath(home), label);
  if (!root) return std::unexpected(root.error());
  const std::string token = jsonText(*root, "env/ANTHROPIC_AUTH_TOKEN");
  const bool apiKey = token.empty();
  std::string model = jsonText(*root, "env/ANTHROPIC_MODEL");
  if (model.empty()) model = jsonText(*root, "model");
  return completeConnection(anthropicConnection(jsonText(*root, "env/ANTHROPIC_BASE_URL"),
                                                apiKey ? jsonText(*root, "env/ANTHROPIC_API_KEY") : token, model, apiKey),
                            label);
}

}  // namespace

Client claudeCodeClient() {
  Client c{"claude-code", "Claude Code", "CLI", claudeCodePaths, detectClaudeCode, claudeCodeManaged, buildClaudeCode};
  c.Connection = claudeCodeConnection;
  return c;
}

}  // namespace velto
