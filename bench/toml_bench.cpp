// The TOML line editor on a large config: about 1 MB of foreign tables around the relay's.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/toml_edit.hpp"

namespace {

std::string bigConfig() {
  std::string text = "# generated\nmodel = \"old\"\n\n";
  for (int i = 0; text.size() < (1 << 20); ++i) {
    std::string n = std::to_string(i);
    text += "[model_providers.p" + n + "] # provider " + n + "\nname = \"P" + n +
            "\"\nbase_url = \"https://p" + n + ".example/v1\"\nwire_api = \"responses\"\n\n";
    if (i == 5000) text += "[model_providers.velto]\nname = \"old\"\n\n";
  }
  return text;
}

const velto::TomlPairs kProvider = {{"name", velto::tomlQuote("Velto")},
                                    {"base_url", velto::tomlQuote("https://relay.example/v1")},
                                    {"wire_api", velto::tomlQuote("responses")},
                                    {"experimental_bearer_token", velto::tomlQuote("sk-test")}};

void BM_TomlWrite1MB(benchmark::State& state) {
  const std::string text = bigConfig();
  for (auto _ : state) {
    std::string out = velto::tomlSetTop(text, "model_provider", velto::tomlQuote("velto"));
    out = velto::tomlSetTop(out, "model", velto::tomlQuote("gpt-5"));
    out = velto::tomlSetSection(out, "model_providers.velto", kProvider);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlWrite1MB)->Unit(benchmark::kMillisecond);

void BM_TomlRemoveSections1MB(benchmark::State& state) {
  const std::string text = bigConfig();
  for (auto _ : state) {
    auto out = velto::tomlRemoveSections(text, [](std::string_view n) { return n.starts_with("model_providers.p1"); });
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlRemoveSections1MB)->Unit(benchmark::kMillisecond);

void BM_TomlGuard1MB(benchmark::State& state) {
  const std::string text = bigConfig();
  const std::string edited = velto::tomlSetSection(text, "model_providers.velto", kProvider);
  for (auto _ : state) {
    auto out = velto::tomlGuard("config.toml", text, edited);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlGuard1MB)->Unit(benchmark::kMillisecond);

void BM_TomlQuote(benchmark::State& state) {
  const std::string model = "vendor/模型-\"quoted\"\tname-with-a-long-tail-0123456789";
  for (auto _ : state) benchmark::DoNotOptimize(velto::tomlQuote(model));
}
BENCHMARK(BM_TomlQuote);

}  // namespace
