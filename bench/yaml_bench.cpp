// Read plus write of a config file of about 1 MB with comments, anchors,
// nested mappings, sequences of mappings and every scalar style.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/yaml/yaml.hpp"

namespace {

std::string configText(size_t targetBytes) {
  std::string text = "# generated configuration\n\nversion: 1\n";
  for (int i = 0; text.size() < targetBytes; ++i) {
    std::string n = std::to_string(i);
    text += "# provider " + n + "\nprovider_" + n + ":\n";
    text += "  name: \"Provider " + n + "\" # display name\n";
    text += "  base_url: https://api.example.com/v" + n + "\n";
    text += "  enabled: true\n  retries: 3\n  weight: 0.75\n";
    text += "  models:\n";
    for (int m = 0; m < 4; ++m) {
      std::string id = "model-" + n + "-" + std::to_string(m);
      text += "    - id: " + id + "\n      context: 128000\n      tags: [chat, tools] # flow\n";
    }
    text += "    # end of models\n";
    text += "  notes: |\n    first line of notes\n    second line: with colon\n";
    text += "  secret: 'sk-" + n + "'\n";
  }
  return text;
}

void BM_YamlReadWrite1MB(benchmark::State& state) {
  const std::string text = configText(1 << 20);
  for (auto _ : state) {
    auto doc = velto::parseYAML(text);
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    auto out = velto::renderYAML(*doc);
    if (!out) state.SkipWithError(out.error().message.c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_YamlReadWrite1MB)->Unit(benchmark::kMillisecond);

void BM_YamlReadOnly1MB(benchmark::State& state) {
  const std::string text = configText(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(velto::parseYAML(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_YamlReadOnly1MB)->Unit(benchmark::kMillisecond);

}  // namespace
