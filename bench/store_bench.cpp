// The scan and one Claude Code write, next to the bare file-system work they
// cannot avoid (the stats and reads of the same files), on a fixture home
// where every client in the table is installed with realistic files.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "platform/files.hpp"
#include "service/handlers.hpp"
#include "service/server.hpp"
#include "store/store.hpp"

namespace {

using namespace velto;

struct Fixture {
  std::string home;
  std::vector<std::string> paths;  // every client file and evidence path
  Params params;

  Fixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velto-bench-XXXXXX").string();
    home = mkdtemp(tmpl.data());
    setenv("VELTO_ONBOARD_HOME", home.c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    params = Params{"https://relay.example", "sk-bench", "model-0", {}, {}, {}};
    for (int i = 0; i < 1000; ++i) {
      catalogItem item;
      item.ID = "model-" + std::to_string(i);
      item.ContextLength = 128000;
      item.LandingRate = "0.8";
      params.Catalog.push_back(item);
      params.Models.push_back(item.ID);
    }
    // Install every client: write each Build's files, as a real apply would.
    for (const auto& c : allClients()) {
      auto files = c.Build(home, params);
      if (!files) continue;
      for (const auto& [path, content] : *files) {
        (void)writeDirFor(path);
        std::ofstream(path) << content;
      }
      for (const auto& p : c.Paths(home)) paths.push_back(p);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ScanHandler(benchmark::State& state) {
  fixture();
  httplib::Request req;
  for (auto _ : state) {
    httplib::Response res;
    handleScan(req, res);
    benchmark::DoNotOptimize(res.body);
  }
}

void BM_ScanLoopback(benchmark::State& state) {
  fixture();
  auto address = startServer(0);
  const int port = std::stoi(address->substr(std::string("http://127.0.0.1:").size()));
  httplib::Client client("127.0.0.1", port);
  for (auto _ : state) benchmark::DoNotOptimize(client.Get("/api/scan")->body);
}

void BM_ScanFloor(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state)
    for (const auto& p : f.paths) {
      struct stat st;
      benchmark::DoNotOptimize(::stat(p.c_str(), &st));
      benchmark::DoNotOptimize(readFile(p));
    }
}

void BM_ApplyClaudeCode1000Models(benchmark::State& state) {
  auto& f = fixture();
  const Client claude = allClients().front();
  for (auto _ : state) benchmark::DoNotOptimize(applyClient(claude, f.params));
}

void BM_ApplyFloor(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto text = readFile(f.home + "/.claude/settings.json");
    benchmark::DoNotOptimize(writeFileAtomic(f.home + "/.claude/settings.json", *text, 0600));
  }
}

}  // namespace

BENCHMARK(BM_ScanHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLoopback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyClaudeCode1000Models)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFloor)->Unit(benchmark::kMillisecond);
