// The write path and the scan, each next to the bare file-system work it
// cannot avoid, timed in turn inside one benchmark so that both figures and
// their ratio come from the same moments of a shared, noisy machine.
//
// Homes are written for a catalogue of N models: every client of the table is
// installed with the files its own Build gives for N models, as after a real
// apply. Wall time throughout: the durable writes wait on the disk.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/operations.hpp"
#include "app/parallel.hpp"
#include "catalogue/fingerprint.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "platform/files.hpp"
#include "service/handlers.hpp"
#include "service/server.hpp"
#include "store/store.hpp"

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process: an apply builds on worker threads.
double cpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Mean milliseconds of ours and of the floor over the iterations, and their ratio.
void reportRatio(benchmark::State& state, double ours, double floor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = ours / floor;
}

Params catalogueOf(int models) {
  Params p{"https://relay.example", "sk-bench", "model-0", {}, {}, {}};
  for (int i = 0; i < models; ++i) {
    catalogItem item;
    item.ID = "model-" + std::to_string(i);
    item.ContextLength = 128000 + i;
    item.MaxOutputTokens = 8192;
    item.LandingRate = "0.8";
    item.SupportsReasoning = i % 2 == 0;
    if (i % 2 == 0) item.ReasoningEfforts = {"low", "medium", "high"};
    item.SupportsImages = i % 3 == 0;
    if (i % 50 == 49) item.Type = "image";
    p.Catalog.push_back(item);
    p.Models.push_back(item.ID);
  }
  return p;
}

struct Home {
  std::string dir;
  Params params;
  std::vector<std::string> paths;    // every client's Paths
  std::vector<std::string> written;  // every file an apply of all clients writes

  Home(int models, const std::string& purpose) : params(catalogueOf(models)) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("velto-bench-" + purpose + "-XXXXXX")).string();
    dir = mkdtemp(tmpl.data());
    use();
    for (const auto& c : allClients()) {
      auto files = c.Build(dir, params);
      if (!files) continue;
      for (const auto& [path, content] : *files) {
        (void)writeDirFor(path);
        std::ofstream(path) << content;
        written.push_back(path);
      }
      for (const auto& p : c.Paths(dir)) paths.push_back(p);
    }
  }
  ~Home() { std::filesystem::remove_all(dir); }

  void use() const {
    setenv("VELTO_ONBOARD_HOME", dir.c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
  }
};

Home& home(int models, const std::string& purpose) {
  static std::map<std::pair<int, std::string>, std::unique_ptr<Home>> homes;
  auto& h = homes[{models, purpose}];
  if (!h) h = std::make_unique<Home>(models, purpose);
  h->use();
  return *h;
}

// What the apply endpoint does for every client of the table once the
// catalogue is fetched: the clients written and their records saved.
void applyAll(const Params& p) {
  static const std::vector<Client> clients = allClients();
  std::vector<WriteJob> jobs;
  for (const auto& c : clients) jobs.push_back({&c, &p});
  benchmark::DoNotOptimize(writeClients(jobs));
}

// The least any apply must do: for every file it writes, read it, keep a
// durable copy and write the new content durably.
void applyFloor(const Home& h) {
  const std::string copies = joinPath(h.dir, "floor-copies");
  (void)makeDirs(copies, 0700);
  for (size_t i = 0; i < h.written.size(); ++i) {
    auto text = readFile(h.written[i]);
    benchmark::DoNotOptimize(writeFileAtomic(joinPath(copies, std::to_string(i)), *text, 0600));
    benchmark::DoNotOptimize(writeFileAtomic(h.written[i], *text, 0600));
  }
}

// Backup ids are stamped to the second and a client's second backup within
// one second takes the next second's id: each round starts on a fresh second,
// as an apply a person or a script makes after the previous one has finished,
// so that the ids do not run ahead of the clock.
void awaitNextSecond() {
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void BM_ApplyAllClientsVsFloor(benchmark::State& state) {
  const Home& h = home(static_cast<int>(state.range(0)), "apply");
  double ours = 0, floor = 0, cpu = 0;
  for (auto _ : state) {
    awaitNextSecond();
    auto start = Clock::now();
    const double cpuStart = cpuMs();
    applyAll(h.params);
    const double o = msSince(start);
    cpu += cpuMs() - cpuStart;
    start = Clock::now();
    applyFloor(h);
    const double f = msSince(start);
    ours += o;
    floor += f;
    state.SetIterationTime(o / 1000);
  }
  reportRatio(state, ours, floor);
  state.counters["ours_cpu_ms"] = cpu / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(h.written.size());
}
BENCHMARK(BM_ApplyAllClientsVsFloor)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

// One client alone at 1,000, 4,000 and 10,000 models: the best of a few
// rounds for each size, and the growth exponent log(t10000 / t1000) / log(10)
// of the whole apply (its durable writes included) and of Build alone.
void BM_OneClientGrowth(benchmark::State& state) {
  const Client client = allClients().at(static_cast<size_t>(state.range(0)));
  state.SetLabel(client.ID);
  constexpr int kSizes[] = {1000, 4000, 10000};
  std::map<int, double> apply, build;
  for (auto _ : state) {
    for (int models : kSizes) {
      const Home& h = home(models, "growth");
      auto start = Clock::now();
      benchmark::DoNotOptimize(client.Build(h.dir, h.params));
      const double b = msSince(start);
      start = Clock::now();
      benchmark::DoNotOptimize(applyClient(client, h.params));
      const double a = msSince(start);
      build[models] = build.contains(models) ? std::min(build[models], b) : b;
      apply[models] = apply.contains(models) ? std::min(apply[models], a) : a;
    }
    state.SetIterationTime(apply[1000] / 1000);
  }
  for (int models : kSizes) {
    state.counters["apply_" + std::to_string(models)] = apply[models];
    state.counters["build_" + std::to_string(models)] = build[models];
  }
  state.counters["apply_exp"] = std::log(apply[10000] / apply[1000]) / std::log(10.0);
  state.counters["build_exp"] = std::log(build[10000] / build[1000]) / std::log(10.0);
}
BENCHMARK(BM_OneClientGrowth)->DenseRange(0, 17)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The dry run of the managed clients (what the page runs after every
// verification) next to the Builds of an apply of the same clients, run in
// parallel as an apply runs them, without its writes. Every client of the
// table is written once first, so each has its record and after-snapshots.
// With range(1) a model has been added since: every client is stale and its
// diffs are made. first_ms is the first dry run in this home, before the
// answers the scan keeps for unchanged files (whether a client is managed)
// and the backup listings are known: the command line's case. The CPU time
// of each (all threads) is counted too: on a busy machine it is the steadier
// measure of what each costs.
void BM_SyncDryRunVsApplyBuilds(benchmark::State& state) {
  const Home& h = home(static_cast<int>(state.range(0)), "sync");
  if (loadState().empty()) applyAll(h.params);
  // The catalogue now, and the apply that would write it.
  Params now = h.params;
  if (state.range(1)) {
    now.Catalog.emplace_back().ID = "model-added";
    now.Catalog.back().ContextLength = 1000000;
    now.Models.push_back("model-added");
  }
  const std::vector<catalogItem>& catalog = now.Catalog;
  static const std::vector<Client> clients = allClients();
  auto start = Clock::now();
  benchmark::DoNotOptimize(syncClientsWith(h.params.Base, h.params.Key, true, catalog));
  state.counters["first_ms"] = msSince(start);
  double ours = 0, builds = 0, oursCpu = 0, buildsCpu = 0;
  size_t managed = 0, stale = 0;
  for (auto _ : state) {
    start = Clock::now();
    double cpuStart = cpuMs();
    auto result = syncClientsWith(h.params.Base, h.params.Key, true, catalog);
    const double o = msSince(start);
    oursCpu += cpuMs() - cpuStart;
    start = Clock::now();
    cpuStart = cpuMs();
    forEachInParallel(clients.size(), [&](size_t i) {
      benchmark::DoNotOptimize(prepareWrite(clients[i], now, h.dir));
    });
    builds += msSince(start);
    buildsCpu += cpuMs() - cpuStart;
    ours += o;
    managed = result->Clients.size();
    stale = std::ranges::count_if(result->Clients, [](const auto& e) { return e.second.Stale(); });
    state.SetIterationTime(o / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["builds_ms"] = builds / n;
  state.counters["ratio"] = ours / builds;
  state.counters["ours_cpu_ms"] = oursCpu / n;
  state.counters["builds_cpu_ms"] = buildsCpu / n;
  state.counters["cpu_ratio"] = oursCpu / buildsCpu;
  state.counters["managed"] = static_cast<double>(managed);
  state.counters["stale"] = static_cast<double>(stale);
}
BENCHMARK(BM_SyncDryRunVsApplyBuilds)
    ->ArgNames({"models", "added"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// What each written client's record adds to its write: the fingerprints of
// the catalogue and of the key (with a fresh salt).
void BM_RecordFingerprints(benchmark::State& state) {
  const Params p = catalogueOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(catalogFingerprint(p.Catalog));
    benchmark::DoNotOptimize(fingerprintKey(p.Key));
  }
}
BENCHMARK(BM_RecordFingerprints)->Arg(1000)->Unit(benchmark::kMillisecond);

// Build alone (no file is written) for one client at 1,000 models: the CPU
// part of its apply.
void BM_Build(benchmark::State& state) {
  const Client client = allClients().at(static_cast<size_t>(state.range(0)));
  state.SetLabel(client.ID);
  const Home& h = home(1000, "growth");
  for (auto _ : state) benchmark::DoNotOptimize(client.Build(h.dir, h.params));
}
BENCHMARK(BM_Build)->DenseRange(0, 17)->Unit(benchmark::kMillisecond);

// A home that has been written a few times: every client with kBackups backups,
// made long ago (as their file times say).
constexpr int kBackups = 20;

void makeOld(const std::string& path) {
  const timespec longAgo[2] = {{1767225600, 0}, {1767225600, 0}};  // 2026-01-01
  ::utimensat(AT_FDCWD, path.c_str(), longAgo, 0);
}

void addBackups(const Home& h) {
  for (const auto& c : allClients()) {
    const auto paths = c.Paths(h.dir);
    for (int i = 0; i < kBackups; ++i) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "20260101-0000%02d", i);
      const std::string dir = joinPath(backupsRoot(c.ID), stamp);
      (void)makeDirs(dir, 0700);
      std::string files;
      for (size_t k = 0; k < paths.size(); ++k)
        files += std::string(k ? "," : "") + R"({"path": ")" + paths[k] + R"(", "existed": true, "name": "file)" +
                 std::to_string(k) + R"(", "after": "file)" + std::to_string(k) + R"(.after"})";
      std::ofstream(joinPath(dir, "meta.json"))
          << R"({"id": ")" << stamp << R"(", "client": ")" << c.ID << R"(", "createdAt": "2026-01-01T00:00:)"
          << stamp + 13 << R"(+00:00", "base": "https://relay.example", "model": "model-0", "files": [)" << files
          << "]}";
      makeOld(joinPath(dir, "meta.json"));
    }
    makeOld(backupsRoot(c.ID));
  }
}

// The least a scan must do: stat and read every client file.
void scanFloor(const Home& h) {
  for (const auto& p : h.paths) {
    struct stat st;
    benchmark::DoNotOptimize(::stat(p.c_str(), &st));
    benchmark::DoNotOptimize(readFile(p));
  }
}

void BM_ScanVsFloor(benchmark::State& state) {
  const Home& h = home(static_cast<int>(state.range(0)), "scan");
  if (state.range(1)) addBackups(h);
  HttpRequest req;
  auto start = Clock::now();
  HttpResponse first;
  handleScan(req, first);
  state.counters["first_ms"] = msSince(start);
  double ours = 0, floor = 0, listing = 0, oneListing = 0;
  for (auto _ : state) {
    start = Clock::now();
    HttpResponse res;
    handleScan(req, res);
    benchmark::DoNotOptimize(res.body);
    const double o = msSince(start);
    start = Clock::now();
    scanFloor(h);
    const double f = msSince(start);
    start = Clock::now();
    for (const auto& c : allClients()) {
      benchmark::DoNotOptimize(latestBackup(c.ID));
      benchmark::DoNotOptimize(latestWrittenBackup(c.ID));
    }
    listing += msSince(start);
    start = Clock::now();
    for (const auto& c : allClients()) benchmark::DoNotOptimize(latestBackups(c.ID));
    oneListing += msSince(start);
    ours += o;
    floor += f;
    state.SetIterationTime(o / 1000);
  }
  reportRatio(state, ours, floor);
  // The two look-ups of every row, and both answers from one look-up.
  state.counters["backup_listing_ms"] = listing / static_cast<double>(state.iterations());
  state.counters["one_listing_ms"] = oneListing / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanVsFloor)
    ->ArgNames({"models", "backups"})
    ->Args({1000, 0})
    ->Args({1000, kBackups})
    ->Args({10000, kBackups})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ScanLoopback(benchmark::State& state) {
  home(1000, "scan");
  auto address = startServer(0);
  const int port = std::stoi(address->substr(std::string("http://127.0.0.1:").size()));
  httplib::Client client("127.0.0.1", port);
  for (auto _ : state) benchmark::DoNotOptimize(client.Get("/api/scan")->body);
}
BENCHMARK(BM_ScanLoopback)->Unit(benchmark::kMillisecond);

}  // namespace
