// Reading and writing a 1 MB client config through the JSON toolkit, beside
// nlohmann's own parse and dump of the same document.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/json.hpp"

namespace {

std::string bigDocument() {
  velto::Json root = velto::Json::object();
  size_t approx = 0;
  for (int i = 0; approx < (1u << 20); ++i) {
    velto::Json entry = velto::Json::object();
    entry["name"] = "Provider <" + std::to_string(i) + "> & friends 中转";
    entry["baseURL"] = "https://p" + std::to_string(i) + ".example/v1?a=1&b=2";
    entry["limits"] = {{"context", 128000.0 + i}, {"output", 8192.5}};
    entry["models"] = {"m-" + std::to_string(i), "m-" + std::to_string(i + 1)};
    entry["enabled"] = i % 2 == 0;
    approx += entry.dump(2).size();
    root["provider"]["p" + std::to_string(i)] = entry;
  }
  return "// user config\n" + root.dump(2);
}

const std::string& document() {
  static const std::string doc = bigDocument();
  return doc;
}

void BM_ParseAndRender(benchmark::State& state) {
  document();
  for (auto _ : state) {
    auto value = velto::parseJSONObject(document(), "bench.json");
    benchmark::DoNotOptimize(velto::renderJSON(*value));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

void BM_NlohmannParseAndDump(benchmark::State& state) {
  const std::string plain = velto::stripJSONC(document());
  for (auto _ : state) {
    auto value = velto::Json::parse(plain);
    benchmark::DoNotOptimize(value.dump(2));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

void BM_RenderOnly(benchmark::State& state) {
  auto value = *velto::parseJSONObject(document(), "bench.json");
  for (auto _ : state) benchmark::DoNotOptimize(velto::renderJSON(value));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

void BM_NlohmannDumpOnly(benchmark::State& state) {
  auto value = *velto::parseJSONObject(document(), "bench.json");
  for (auto _ : state) benchmark::DoNotOptimize(value.dump(2));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

}  // namespace

BENCHMARK(BM_ParseAndRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpOnly)->Unit(benchmark::kMillisecond);
