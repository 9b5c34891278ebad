// The YAML reader against libyaml on generated client configurations of
// 1 MB and 10 MB: read speed beside libyaml's event parser (the same text,
// timed alternately in the same run), peak memory beside libyaml's document
// tree (each read in a fresh process, see yaml_peak.cpp), and read plus
// write of 1 MB, the path of every client file that is rewritten.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "formats/yaml/yaml.hpp"
#include "yaml_doc.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string& document(int64_t megabytes) {
  static const std::string one = velto::bench::configDocument(1 << 20);
  static const std::string ten = velto::bench::configDocument(10 << 20);
  return megabytes == 1 ? one : ten;
}

// Every event of the text through libyaml's parser, as a reader that builds nothing would see them.
bool libyamlEvents(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  bool ok = true;
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ok = false;
      break;
    }
    bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  yaml_parser_delete(&parser);
  return ok;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_YamlReadVsLibyamlEvents(benchmark::State& state) {
  const std::string& text = document(state.range(0));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto doc = velto::parseYAML(text);
    auto t1 = Clock::now();
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    doc = velto::Result<velto::YamlNodePtr>();  // the tree's release is not part of reading
    auto t2 = Clock::now();
    if (!libyamlEvents(text)) state.SkipWithError("libyaml refused the text");
    auto t3 = Clock::now();
    ours += seconds(t1 - t0);
    theirs += seconds(t3 - t2);
  }
  double mb = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["ours_MBps"] = mb / ours;
  state.counters["libyaml_MBps"] = mb / theirs;
  state.counters["ratio"] = (mb / ours) / (mb / theirs);
}
BENCHMARK(BM_YamlReadVsLibyamlEvents)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// "peak-growth heap-held" of one read in a process of its own.
bool peakOf(const char* mode, int64_t megabytes, double& peak, double& held) {
  std::string bytes = std::to_string(megabytes << 20);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(VELTO_YAML_PEAK), const_cast<char*>(mode), bytes.data(), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, VELTO_YAML_PEAK, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  char buf[128] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(buf, "%lf %lf", &peak, &held) == 2;
}

void BM_YamlPeakVsLibyamlTree(benchmark::State& state) {
  double oursPeak = 0, oursHeld = 0, treePeak = 0, treeHeld = 0;
  for (auto _ : state) {
    if (!peakOf("ours", state.range(0), oursPeak, oursHeld) || !peakOf("libyaml-tree", state.range(0), treePeak, treeHeld))
      state.SkipWithError("yaml_peak failed");
  }
  constexpr double MiB = 1 << 20;
  state.counters["ours_peak_MiB"] = oursPeak / MiB;
  state.counters["tree_peak_MiB"] = treePeak / MiB;
  state.counters["peak_ratio"] = oursPeak / treePeak;
  state.counters["ours_held_MiB"] = oursHeld / MiB;
  state.counters["tree_held_MiB"] = treeHeld / MiB;
}
BENCHMARK(BM_YamlPeakVsLibyamlTree)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_YamlReadWrite1MB(benchmark::State& state) {
  const std::string& text = document(1);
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

}  // namespace
