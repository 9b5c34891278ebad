#pragma once
// A generated client configuration of a given size: a few top-level
// settings, then many providers, each with its models, in the shapes that
// the clients' YAML files use (comments, blank lines, nested mappings,
// sequences of mappings, flow lists and maps, plain and quoted scalars).
#include <string>

namespace velto::bench {

inline std::string configDocument(size_t targetBytes) {
  std::string text;
  text.reserve(targetBytes + 4096);
  text += "# Agent configuration\n# generated for the reader benchmark\n\nversion: 3\n";
  text += "model:\n  default: velto/gpt-4o  # chosen by hand\n  provider: velto\n  temperature: 0.7\n\n";
  text += "custom_providers:\n";
  for (int p = 0; text.size() < targetBytes; ++p) {
    std::string n = std::to_string(p);
    text += "  # provider " + n + "\n";
    text += "  - name: provider-" + n + "\n";
    text += "    base_url: \"https://api" + n + ".example.com/v1\"\n";
    text += "    api_key: 'sk-" + n + "-0123456789abcdef'\n";
    text += "    api_mode: chat_completions  # wire format\n";
    text += "    enabled: " + std::string(p % 3 ? "true" : "false") + "\n";
    text += "    headers: {X-Title: Velto, X-Retry: 3}\n";
    text += "    models:\n";
    for (int m = 0; m < 8; ++m) {
      std::string id = "vendor/model-" + n + "-" + std::to_string(m);
      text += "      - id: " + id + "\n";
      text += "        name: \"Model " + n + "." + std::to_string(m) + " (preview)\"\n";
      text += "        context_length: " + std::to_string(32000 * (m + 1)) + "\n";
      text += "        max_tokens: 8192\n";
      text += "        reasoning: " + std::string(m % 2 ? "true" : "false") + "\n";
      text += "        input: [text, image]\n";
      text += "        cost: {input: 1.25, output: 10, cache_read: 0.125}\n";
      if (m == 3) text += "        # the models below are in preview\n";
    }
    if (p % 4 == 0) text += "    notes: |\n      Billed by the relay.\n      Rates: see the page.\n";
    text += "\n";
  }
  text += "# end of providers\ntoolsets:\n  - web\n  - terminal\n";
  return text;
}

}  // namespace velto::bench
