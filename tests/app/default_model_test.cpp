#include <gtest/gtest.h>

#include "app/default_model.hpp"

using namespace velto;

TEST(DefaultModel, PicksByTheClientsHintsLikeThePage) {
  const std::vector<std::string> models = {"gpt-5", "claude-sonnet-4-5", "Kimi-K2", "glm-4.6", "qwen3-coder",
                                           "gemini-2.5-pro"};
  struct Case {
    std::string name, id;
    std::vector<std::string> models;
    std::string want;
  };
  const Case cases[] = {
      {"Claude Code", "claude-code", models, "claude-sonnet-4-5"},
      {"ZCode", "zcode", models, "claude-sonnet-4-5"},
      {"Antigravity CLI", "antigravity", models, "claude-sonnet-4-5"},
      {"Codex", "codex", models, "gpt-5"},
      {"Codex", "codex", {"gpt-4o", "o3-CODEX"}, "o3-CODEX"},  // the first keyword wins over catalogue order
      {"OpenCode", "opencode", models, "gpt-5"},
      {"Kimi Code", "kimi", models, "Kimi-K2"},                // ids compared in lower case
      {"Grok Build", "grok", models, "gpt-5"},                 // no match: the first model
      {"Hermes Agent", "hermes", models, "gemini-2.5-pro"},
      {"OpenClaw", "openclaw", models, "qwen3-coder"},
      {"WorkBuddy / WorkBuddy AI", "workbuddy", {"glm-4.6", "qwen3"}, "qwen3"},
      {"Pi", "pi", models, "gpt-5"},
      {"Pi", "pi", {}, ""},
      {"CLAUDE-ish", "other", {"x", "opus-4"}, "opus-4"},      // the name counts, in any letter case
  };
  for (const auto& c : cases) EXPECT_EQ(defaultModel(c.name, c.id, c.models), c.want) << c.name;
}
