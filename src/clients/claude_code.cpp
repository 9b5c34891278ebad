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
  return concatPaths({exists({joinPath(home, ".claude")}), lookPath({"claude"}), bundleEvidence("claude-code")});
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

// The settings.json that Claude Code itself reads: in CLAUDE_CONFIG_DIR when
// that is set, else the one we write.
std::string claudeCodeReadPath(const std::string& home) {
  std::string dir = envPath("CLAUDE_CONFIG_DIR");
  if (dir.empty()) return claudeCodeSettingsPath(home);
  return joinPath(isAbsolutePath(dir) ? dir : joinPath(home, dir), "settings.json");
}

// settings.json's env object (an empty object when there is none).
Json settingsEnv(const std::string& home) {
  auto root = readJSON(claudeCodeReadPath(home));
  auto env = root ? jsonPointer(*root, "env") : std::nullopt;
  return env && env->is_object() ? *env : Json::object();
}

// Claude Code copies settings.json's env over the variables it started with.
Json effectiveVariable(const Json& settings, const char* name) {
  if (auto it = settings.find(name); it != settings.end()) return *it;
  std::string value = clientVariable(name);
  return value.empty() ? Json() : Json(value);
}

std::string effectiveText(const Json& settings, const char* name) {
  const Json value = effectiveVariable(settings, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

const char* cloudSwitchOn(const Json& settings) {
  for (const char* name : kCloudSwitches)
    if (switchedOn(effectiveVariable(settings, name))) return name;
  return nullptr;
}

// Settings in the file's env that make Claude Code bypass the written relay or
// send more than we wrote.
clientRemarks claudeCodeRemarks(const std::string& home) {
  clientRemarks out;
  auto root = readJSON(claudeCodeReadPath(home));
  auto base = root ? jsonPointer(*root, "env/ANTHROPIC_BASE_URL") : std::nullopt;
  if (!base || !base->is_string() || base->get<std::string>().empty() || *base == kAnthropicAPI) return out;
  const Json env = settingsEnv(home);
  if (auto key = env.find("ANTHROPIC_API_KEY");
      key != env.end() && key->is_string() && !key->get<std::string>().empty())
    out.add({"Claude Code 的 settings.json 的 env 里有 ANTHROPIC_API_KEY：Claude Code 会把它作为 x-api-key，"
             "和这里写入的密钥一起发给中转站，测试也这样发送",
             false});
  for (const char* name : kCloudSwitches)
    if (auto it = env.find(name); it != env.end() && switchedOn(*it))
      out.add({std::string("Claude Code 的 settings.json 的 env 里设置了 ") + name +
               "：Claude Code 会改走那家云服务，而不是这里写入的中转站"});
  return out;
}

// A variable that settings.json's env also sets changes nothing.
std::optional<remark> shadowedBySettings(const std::string& home, const char* name) {
  if (!settingsEnv(home).contains(name)) return std::nullopt;
  return remark{std::string("settings.json 的 env 里也有 ") + name + "，Claude Code 用那里的值", false};
}

remark judgeSetting(const std::string& home, const char* name) {
  if (auto shadowed = shadowedBySettings(home, name)) return *shadowed;
  return {"Claude Code 会先用它，而不是这里写入的设置"};
}

remark judgeAPIKey(const std::string& home) {
  if (auto shadowed = shadowedBySettings(home, "ANTHROPIC_API_KEY")) return *shadowed;
  if (effectiveText(settingsEnv(home), "ANTHROPIC_AUTH_TOKEN").empty()) return {"Claude Code 会用它作为密钥"};
  return {"Claude Code 会把它作为 x-api-key，和这里写入的密钥（Authorization: Bearer）一起发给中转站，"
          "中转站认哪一个由中转站决定；测试也这样发送",
          false};
}

remark judgeCloudSwitch(const std::string& home, const char* name, const std::string& value) {
  if (auto shadowed = shadowedBySettings(home, name)) return *shadowed;
  if (!switchedOn(Json(value))) return {"它的值表示关闭，不起作用", false};
  return {"Claude Code 会改走那家云服务，而不是这里写入的中转站"};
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

// ANTHROPIC_AUTH_TOKEN goes out as a Bearer token, with ANTHROPIC_API_KEY
// beside it as x-api-key when that is set too; ANTHROPIC_API_KEY alone goes
// out as x-api-key. settings.json's env wins over the variables Claude Code
// started with.
Result<clientConnection> claudeCodeConnection(const std::string& home) {
  const std::string label = "Claude Code settings.json";
  auto root = readConfigJSON(claudeCodeReadPath(home), label);
  if (!root) return std::unexpected(root.error());
  const Json env = settingsEnv(home);
  if (const char* cloud = cloudSwitchOn(env))
    return fail(std::string("Claude Code 设置了 ") + cloud + "，会改走那家云服务，不走中转站");
  const std::string token = effectiveText(env, "ANTHROPIC_AUTH_TOKEN");
  const std::string apiKey = effectiveText(env, "ANTHROPIC_API_KEY");
  std::string model = effectiveText(env, "ANTHROPIC_MODEL");
  if (model.empty()) model = jsonText(*root, "model");
  clientConnection c = anthropicConnection(effectiveText(env, "ANTHROPIC_BASE_URL"), token.empty() ? apiKey : token,
                                           model, token.empty());
  if (!token.empty()) c.APIKeyBeside = apiKey;
  return completeConnection(std::move(c), label);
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
                 {"ANTHROPIC_API_KEY", false, false, [](const std::string& home, const std::string&) {
                    return judgeAPIKey(home);
                  }}};
  for (const char* name : {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "ANTHROPIC_MODEL"})
    c.Overrides.push_back(
        {name, false, false, [name](const std::string& home, const std::string&) { return judgeSetting(home, name); }});
  for (const char* name : kCloudSwitches)
    c.Overrides.push_back({name, false, false, [name](const std::string& home, const std::string& value) {
                             return judgeCloudSwitch(home, name, value);
                           }});
  c.ReadPaths = [](const std::string& home) { return std::vector<std::string>{claudeCodeReadPath(home)}; };
  c.Remarks = claudeCodeRemarks;
  return c;
}

}  // namespace velto
