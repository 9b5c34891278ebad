#include "app/default_model.hpp"

#include <algorithm>
#include <cctype>

namespace velto {

namespace {

struct ModelHint {
  std::vector<std::string> marks;     // any of these in the client's name or id, in any letter case
  std::vector<std::string> keywords;  // tried in order against the lower-cased model ids
};

const std::vector<ModelHint>& modelHints() {
  static const std::vector<ModelHint> hints = {
      {{"claude", "zcode", "antigravity"}, {"claude", "sonnet", "opus"}},
      {{"codex", "opencode"}, {"codex", "gpt"}},
      {{"kimi"}, {"kimi"}},
      {{"grok"}, {"grok"}},
      {{"hermes"}, {"gemini", "qwen"}},
      {{"workbuddy", "openclaw"}, {"qwen", "glm"}},
  };
  return hints;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool containsAny(const std::string& text, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return text.contains(w); });
}

}  // namespace

std::string defaultModel(const std::string& clientName, const std::string& clientID,
                         const std::vector<std::string>& models) {
  const std::string subject = lower(clientName + " " + clientID);
  for (const auto& hint : modelHints()) {
    if (!containsAny(subject, hint.marks)) continue;
    for (const auto& word : hint.keywords)
      for (const auto& m : models)
        if (lower(m).contains(word)) return m;
  }
  return models.empty() ? "" : models.front();
}

}  // namespace velto
