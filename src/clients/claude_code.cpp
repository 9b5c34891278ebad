// Claude Code: ~/.claude/settings.json, relay settings under its "env" object.
#include <algorithm>
#include <array>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {

namespace {

// Anthropic's own API: an address equal to it means the client is not redirected.
constexpr const char* kAnthropicAPI = "https://api.anthropic.com";

// Claude Code asks for this many output tokens per request unless its
// CLAUDE_CODE_MAX_OUTPUT_TOKENS variable says otherwise.
constexpr int64_t kDefaultOutputTokens = 32000;
constexpr const char* kOutputVar = "CLAUDE_CODE_MAX_OUTPUT_TOKENS";
constexpr std::array<const char*, 3> kCloudSwitches = {"CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",
                                                       "CLAUDE_CODE_USE_FOUNDRY"};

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

int64_t outCapOf(const Params& p, const Json& model) {
  const catalogItem* item = model.is_string() ? p.itemOf(model.get<std::string>()) : nullptr;
  return item ? item->OutCap() : 0;
}

int64_t positiveInt(const Json& value) {
  if (!value.is_string()) return 0;
  const std::string& s = value.get_ref<const std::string&>();
  if (s.empty() || s.size() > 9 || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  return std::stoll(s);
}

// Keeps the output-token limit within the model's cap when that cap is below
// what Claude Code asks for by default. A value equal to the cap of the model
// written before is ours and follows the model; the user's own lower value stays.
void fitOutputTokens(Json& env, int64_t cap, int64_t earlierCap) {
  const bool ours = env.contains(kOutputVar) && earlierCap > 0 && positiveInt(env[kOutputVar]) == earlierCap;
  if (cap > 0 && cap < kDefaultOutputTokens) {
    const int64_t current = env.contains(kOutputVar) ? positiveInt(env[kOutputVar]) : 0;
    if (ours || current <= 0 || current > cap) env[kOutputVar] = std::to_string(cap);
  } else if (ours) {
    env.erase(kOutputVar);
  }
}

bool switchedOn(const Json& value) {
  if (!value.is_string()) return value.is_boolean() ? value.get<bool>() : value.is_number() && value != 0;
  const std::string v = asciiLower(trimSpace(value.get<std::string>()));
  return !v.empty() && v != "0" && v != "false" && v != "no" && v != "off";
}

// Settings in the file's env that make Claude Code bypass the written relay.
std::vector<std::string> claudeCodeWarnings(const std::string& home) {
  if (!claudeCodeManaged(home)) return {};
  auto root = readJSON(claudeCodeSettingsPath(home));
  auto env = root ? jsonPointer(*root, "env") : std::nullopt;
  if (!env || !env->is_object()) return {};
  std::vector<std::string> out;
  if (auto key = env->find("ANTHROPIC_API_KEY");
      key != env->end() && key->is_string() && !key->get<std::string>().empty())
    out.push_back("Claude Code 的 settings.json 的 env 里有 ANTHROPIC_API_KEY：Claude Code 会把它和这里写入的密钥一起发送");
  for (const char* name : kCloudSwitches)
    if (auto it = env->find(name); it != env->end() && switchedOn(*it))
      out.push_back(std::string("Claude Code 的 settings.json 的 env 里设置了 ") + name +
                    "：Claude Code 会改走那家云服务，而不是这里写入的中转站");
  return out;
}

Result<FileMap> buildClaudeCode(const std::string& home, const Params& p) {
  const std::string path = claudeCodeSettingsPath(home);
  auto root = parseJSONObject(readText(path), "Claude Code settings.json");
  if (!root) return std::unexpected(root.error());
  Json& env = ensureObject(*root, {"env"});
  env.erase("ANTHROPIC_API_KEY");
  const std::string primary = agentModels(p).primary;
  const int64_t earlierCap = env.contains("ANTHROPIC_MODEL") ? outCapOf(p, env["ANTHROPIC_MODEL"]) : 0;
  fitOutputTokens(env, outCapOf(p, Json(primary)), earlierCap);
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

// ---- Detach -------------------------------------------------------------------

namespace {

// The settings carry no marker of the relay: while the base address points
// at one, every member the write sets is taken as the tool's and given back
// from the original, or removed.
constexpr std::array<const char*, 8> kWrittenEnv = {
    "ANTHROPIC_BASE_URL",           "ANTHROPIC_AUTH_TOKEN",          "ANTHROPIC_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL",
    "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY", kOutputVar};

void stripClaudeCode(Json& root, const Json* original) {
  const Json* base = memberAt(&root, {"env", "ANTHROPIC_BASE_URL"});
  if (!base || !base->is_string() || base->get_ref<const std::string&>().empty() || *base == kAnthropicAPI) return;
  const Json* oldEnv = memberOf(original, "env");
  if (Json* env = objectAt(root, {"env"})) {
    for (const char* key : kWrittenEnv) restoreMember(*env, oldEnv, key);
    // Set only where the original had none; where it had one, any value now is the user's.
    if (!memberOf(oldEnv, "CLAUDE_CODE_SUBAGENT_MODEL")) env->erase("CLAUDE_CODE_SUBAGENT_MODEL");
    // The write removed the user's own key; one set since is the user's.
    if (!env->contains("ANTHROPIC_API_KEY")) restoreMember(*env, oldEnv, "ANTHROPIC_API_KEY");
  }
  restoreMember(root, original, "model");
  pruneEmpty(root, original, {"env"});
}

Result<DetachPlan> detachClaudeCode(const std::string& home, const FileMap& original) {
  return runDetach({detachJSONFile(claudeCodeSettingsPath(home), original, {"Claude Code settings.json"},
                                   stripClaudeCode)});
}

}  // namespace

Client claudeCodeClient() {
  Client c{"claude-code", "Claude Code", "CLI", claudeCodePaths, detectClaudeCode, claudeCodeManaged, buildClaudeCode};
  c.Detach = detachClaudeCode;
  c.Connection = claudeCodeConnection;
  c.Overrides = {{"CLAUDE_CONFIG_DIR", true},
                 {"ANTHROPIC_API_KEY"},
                 {"CLAUDE_CODE_USE_BEDROCK"},
                 {"CLAUDE_CODE_USE_VERTEX"},
                 {"CLAUDE_CODE_USE_FOUNDRY"}};
  c.Warnings = claudeCodeWarnings;
  return c;
}

}  // namespace velto
