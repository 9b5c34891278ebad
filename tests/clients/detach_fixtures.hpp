#pragma once
// A realistic configuration of each client as a user has it before the first
// write, and one edit of a setting that the relay's write does not own.
#include <string>
#include <utility>
#include <vector>

#include "support/temp_home.hpp"

namespace velto::testing {

struct UserEdit {
  std::string file;  // relative to the home
  std::string from;  // a text that stands once in the written file
  std::string to;
};

struct ClientSetup {
  std::string id;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, content
  UserEdit edit;
};

inline const std::vector<ClientSetup>& realisticSetups() {
  static const std::vector<ClientSetup> setups = {
      {"claude-code",
       {{".claude/settings.json", R"~({
  // shared by every project
  "$schema": "https://json.schemastore.org/claude-code-settings.json",
  "model": "opus",
  "env": {
    "ANTHROPIC_API_KEY": "sk-ant-own",
    "HTTPS_PROXY": "http://127.0.0.1:7890",
    "CLAUDE_CODE_MAX_OUTPUT_TOKENS": "64000"
  },
  "permissions": {"allow": ["Bash(npm run test:*)"], "deny": ["Read(./.env)"]},
  "theme": "dark"
}
)~"}},
       {".claude/settings.json", "\"dark\"", "\"light\""}},
      {"claude-desktop",
       {{inAppSupport("Claude/claude_desktop_config.json"),
         R"~({"mcpServers": {"filesystem": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem", "/Users/me/Desktop"]}},
 "preferences": {"theme": "dark"}}
)~"},
        {inLocalAppData("Claude-3p/configLibrary/_meta.json"),
         R"~({"appliedId": "a1", "entries": [{"id": "a1", "name": "Work gateway"}, {"id": "c3"}]}
)~"}},
       {inAppSupport("Claude/claude_desktop_config.json"), "\"dark\"", "\"light\""}},
      {"codex",
       {{".codex/config.toml", R"~(# Codex settings
model = "gpt-5-codex"  # my default
model_reasoning_effort = "high"
approval_policy = "on-request"

[model_providers.openrouter]
name = "OpenRouter"
base_url = "https://openrouter.ai/api/v1"
env_key = "OPENROUTER_API_KEY"

[projects."/Users/me/work"]
trust_level = "trusted"
)~"},
        {".codex/auth.json", R"~({
  "OPENAI_API_KEY": null,
  "tokens": {"id_token": "eyJh.x.y", "access_token": "eyJh.a.b", "refresh_token": "rt-1", "account_id": "acc-1"},
  "last_refresh": "2025-09-01T10:00:00.000000Z"
}
)~"}},
       {".codex/config.toml", "\"on-request\"", "\"never\""}},
      {"opencode",
       {{".config/opencode/opencode.json", R"~({
  "$schema": "https://opencode.ai/config.json",
  // the default model
  "model": "anthropic/claude-sonnet-4-5",
  "theme": "tokyonight",
  "provider": {
    "ollama": {
      "npm": "@ai-sdk/openai-compatible",
      "name": "Ollama",
      "options": {"baseURL": "http://localhost:11434/v1"},
      "models": {"llama3": {"name": "Llama 3"}}
    }
  },
  "autoupdate": true
}
)~"}},
       {".config/opencode/opencode.json", "\"tokyonight\"", "\"gruvbox\""}},
      {"openclaw",
       {{".openclaw/openclaw.json", R"~({
  "agents": {
    "defaults": {
      "model": {"primary": "anthropic/claude-opus-4-5", "fallbacks": ["openai/gpt-5"]},
      "models": {"anthropic/claude-opus-4-5": {"alias": "opus"}},
      "modelPolicy": {"allow": ["anthropic/*"]},
      "workspace": "~/clawd"
    }
  },
  "models": {"providers": {"moonshot": {"baseUrl": "https://api.moonshot.ai/v1", "apiKey": "sk-moon",
                                        "api": "openai-completions", "models": [{"id": "kimi-k2", "name": "Kimi K2"}]}}},
  "gateway": {"port": 18789}
}
)~"}},
       {".openclaw/openclaw.json", "\"~/clawd\"", "\"~/work\""}},
      {"hermes",
       {{".hermes/config.yaml", R"~(# Hermes Agent configuration
model:
  default: anthropic/claude-sonnet-4  # main model
  provider: openrouter
  base_url: https://openrouter.ai/api/v1

custom_providers:
  - name: local
    base_url: http://localhost:8000/v1
    api_key: none

terminal:
  backend: local
  timeout: 180
)~"}},
       {".hermes/config.yaml", "timeout: 180", "timeout: 300"}},
      {"zcode",
       {{".zcode/v2/provider_config.json", R"~({"schemaVersion": 1, "config": {
  "providerOrder": ["anthropic", "openai"],
  "defaultModelSelection": {"providerId": "anthropic", "modelId": "claude-sonnet-4-5"},
  "providerConfigRules": {"providerRules": [{"providerId": "anthropic", "enabled": true,
                                             "config": {"access": {"type": "api-key", "apiKey": "sk-ant"}}}]},
  "modelConfigRules": {"providerModelRules": [{"providerId": "anthropic", "modelId": "claude-sonnet-4-5",
                                               "config": {"properties": {"contextWindow": 200000}}}]},
  "ui": {"theme": "dark"}}}
)~"}},
       {".zcode/v2/provider_config.json", "\"dark\"", "\"light\""}},
      {"workbuddy",
       {{".workbuddy/models.json", R"~({"models": [{"id": "deepseek-chat", "name": "DeepSeek", "vendor": "deepseek",
  "url": "https://api.deepseek.com/v1/chat/completions", "apiKey": "sk-ds", "supportsToolCall": true}],
 "availableModels": ["deepseek-chat"]}
)~"}},
       {".workbuddy/models.json", "\"DeepSeek\"", "\"DeepSeek V3\""}},
      {"kimi",
       {{".kimi-code/config.toml", R"~(default_model = "kimi-k2-turbo"
default_thinking = false

[providers.moonshot]
type = "kimi"
base_url = "https://api.moonshot.cn/v1"
api_key = "sk-moon"

[models.kimi-k2-turbo]
provider = "moonshot"
model = "kimi-k2-turbo-preview"
max_context_size = 262144

[loop_control]
max_steps_per_run = 100
)~"}},
       {".kimi-code/config.toml", "max_steps_per_run = 100", "max_steps_per_run = 200"}},
      {"grok",
       {{".grok/config.toml", R"~(# Grok Build
[models]
default = "grok-code-fast-1"
temperature = 0.2

[ui]
theme = "dark"
)~"}},
       {".grok/config.toml", "\"dark\"", "\"light\""}},
      {"antigravity",
       {{".gemini/antigravity-cli/settings.json", R"~({"modelProvider": "anthropic",
 "customModelsConfig": {"customModels": {"My Local": {"modelName": "qwen3-coder"}}},
 "ui": {"theme": "Dracula"}}
)~"}},
       {".gemini/antigravity-cli/settings.json", "\"Dracula\"", "\"GitHub\""}},
      {"dsh",
       {{".dsh/profiles/desktop/cordis.patch.yml", R"~(# desktop profile
- id: llm-pi-ai
  name: "@deepseek-ai/dsh-llm-pi-ai"
  config:
    providers:
      deepseek:
        api: openai-completions
        baseURL: https://api.deepseek.com/v1
        apiKeyEnv: DEEPSEEK_API_KEY
- id: agent-default-model
  name: "@deepseek-ai/dsh-agent-default-model"
  config:
    model: deepseek-chat
    reasoningEffort: high
- id: ui-theme
  config:
    theme: dark
)~"},
        {".dsh/.credentials.yaml", "# DSH credentials\nDEEPSEEK_API_KEY: sk-ds\n"}},
       {".dsh/profiles/desktop/cordis.patch.yml", "theme: dark", "theme: light"}},
      {"pi",
       {{".pi/agent/models.json", R"~({"providers": {"ollama": {"baseUrl": "http://localhost:11434/v1",
  "api": "openai-completions", "apiKey": "ollama", "models": [{"id": "llama3.1:8b"}]}}}
)~"},
        {".pi/agent/settings.json", R"~({"defaultProvider": "anthropic", "defaultModel": "claude-sonnet-4-5",
 "defaultThinkingLevel": "medium", "enabledModels": ["claude-*", "ollama/llama3.1:8b"], "theme": "dark"}
)~"}},
       {".pi/agent/settings.json", "\"dark\"", "\"light\""}},
      {"minimax-code",
       {{".minimax/config.yaml", R"~(# MiniMax Code
model: MiniMax-M2
custom_provider:
  openrouter:
    kind: custom
    api: openai-completions
    options:
      baseURL: https://openrouter.ai/api/v1
      apiKey: sk-or
theme: dark
)~"}},
       {".minimax/config.yaml", "theme: dark", "theme: light"}},
      {"qwen",
       {{".qwen/settings.json", R"~({"security": {"auth": {"selectedType": "qwen-oauth"}},
 "model": {"name": "qwen3-coder-plus"},
 "ui": {"theme": "GitHub"},
 "modelProviders": {"openai": [{"id": "gpt-4o", "name": "GPT-4o", "baseUrl": "https://api.openai.com/v1",
                                "envKey": "OPENAI_API_KEY"}]}}
)~"},
        {".qwen/.env", "OPENAI_API_KEY=sk-openai\n# proxy\nHTTPS_PROXY=http://127.0.0.1:7890\n\n"}},
       {".qwen/settings.json", "\"GitHub\"", "\"Dracula\""}},
      {"codebuddy",
       {{".codebuddy/models.json", R"~({"models": [{"id": "gpt-4o", "name": "GPT-4o", "vendor": "OpenAI",
  "url": "https://api.openai.com/v1/chat/completions", "apiKey": "sk-x", "maxInputTokens": 128000}],
 "availableModels": ["gpt-4o"]}
)~"}},
       {".codebuddy/models.json", "\"GPT-4o\"", "\"GPT-4o mini\""}},
      {"chatbox",
       {{inAppSupport("xyz.chatboxapp.app/config.json"), R"~({"settings": {"__version": 12,
  "language": "zh-Hans", "defaultChatModel": {"provider": "openai", "model": "gpt-4o"},
  "providers": {"openai": {"apiKey": "sk-x"}}, "customProviders": []}, "configVersion": 12}
)~"}},
       {inAppSupport("xyz.chatboxapp.app/config.json"), "\"zh-Hans\"", "\"en\""}},
      {"trae",
       {{inAppSupport("trae_cli/trae_cli.yaml"), R"~(# Trae CLI
models:
  - name: my-gpt
    open_ai:
      api_key: sk-x
      base_url: https://api.openai.com/v1
      model: gpt-4o
max_steps: 50
)~"}},
       {inAppSupport("trae_cli/trae_cli.yaml"), "max_steps: 50", "max_steps: 80"}},
  };
  return setups;
}

// Files of shapes that the write changes beyond its own members: values it
// replaced by objects or lists, elements it drops, layouts it migrates, texts
// without a final line feed.
inline const std::vector<ClientSetup>& oddSetups() {
  static const std::vector<ClientSetup> setups = {
      {"claude-code", {{".claude/settings.json", R"~({"env": "oops", "model": "sonnet"})~"}}, {}},
      {"claude-desktop",
       {{inLocalAppData("Claude-3p/configLibrary/_meta.json"),
         R"~({"entries": [{"id": "b"}, "junk", 3, {"id": "c", "name": ""}]})~"}},
       {}},
      {"codex", {{".codex/config.toml", "model = \"o3\"\n\n\n[tui]\nnotifications = true"}}, {}},
      {"openclaw", {{".openclaw/openclaw.json", R"~({"agents": {"defaults": {"model": "anthropic/claude-opus-4-5"}}})~"}}, {}},
      {"hermes", {{".hermes/config.yaml", "model: gpt-4o  # plain\ncustom_providers: none\n"}}, {}},
      {"workbuddy", {{".workbuddy/models.json", R"~([{"id": "own", "vendor": "me"}, "junk"])~"}}, {}},
      {"dsh",
       {{".dsh/profiles/desktop/cordis.patch.yml", "# nothing yet\n"}, {".dsh/.credentials.yaml", "\n"}}, {}},
      {"qwen", {{".qwen/settings.json", R"~({"modelProviders": {"openai": "none"}})~"}, {".qwen/.env", "A=1"}}, {}},
      {"chatbox",
       {{inAppSupport("xyz.chatboxapp.ce/config.json"), R"~({"settings": {"__version": 9, "customProviders": 5}})~"}},
       {}},
      {"grok", {{".grok/config.toml", "[models]\n# picked by hand\ndefault = \"grok-4\"\n"}}, {}},
      {"dsh",
       {{".dsh/profiles/desktop/cordis.patch.yml", "- id: agent-default-model\n  config:\n    provider: \"\"\n"},
        {".dsh/.credentials.yaml", "version: 1\n"}},
       {}},
      {"codebuddy", {{".codebuddy/models.json", "\"just text\""}}, {}},
  };
  return setups;
}

}  // namespace velto::testing
