// Peak and held resident memory of the real program while it writes every
// client of the table, against a loopback relay that lists N models.
//   apply_peak PROGRAM MODELS [long-ids|ids-only]
// Serve mode: the page's apply of all clients on an empty home, the same
// apply again (now with files to read and back up), and the page's dry run;
// then the command line's apply of all clients as a process of its own.
// "long-ids" pads every model id to the longest the fetch accepts
// (kMaxModelIdBytes); "ids-only" sends models
// with nothing but an id, as many as fit in 4 MiB. Each client gets the
// default model the page would pick for it. Prints one line per step: peak
// (VmHWM) and held (VmRSS half a second after the reply) in MiB.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/default_model.hpp"
#include "catalogue/fetch.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace {

using velto::Json;

// The catalogue's "data" list: models of a few families, as a relay lists
// them, with the fields a relay sends on every model.
Json catalogue(int models, bool longIds, bool idsOnly) {
  static const char* const families[] = {"claude-sonnet-4-5", "gpt-5-codex", "kimi-k2-instruct", "grok-4-fast",
                                         "gemini-2.5-pro",    "qwen3-coder-plus", "glm-4.6",      "deepseek-v3.1"};
  Json data = Json::array();
  for (int i = 0; i < models; ++i) {
    std::string id = std::string(families[i % std::size(families)]) + "-" + std::to_string(i);
    if (longIds) id = (id + "-").append(velto::kMaxModelIdBytes - id.size() - 1, 'x');
    if (idsOnly) {
      data.push_back({{"id", id}});
      continue;
    }
    Json item = {{"id", id},           {"credits", "1x"},          {"landing_rate", "0.8"},
                 {"context_length", 128000 + i}, {"max_output_tokens", 8192}, {"supports_tool_call", true},
                 {"supports_images", i % 3 == 0}};
    if (i % 2 == 0) {
      item["supports_reasoning"] = true;
      item["reasoning_supported_efforts"] = {"low", "medium", "high"};
      item["reasoning_default_effort"] = "medium";
    }
    if (i % 50 == 49) item["type"] = "image";
    data.push_back(std::move(item));
  }
  return data;
}

long statusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

class Relay {
 public:
  explicit Relay(std::string body) : body_(std::move(body)) {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Relay() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string body_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Starts the program with its standard output on *out (when given) or on
// /dev/null; standard error stays ours unless quiet.
pid_t spawn(const std::vector<std::string>& args, bool quiet, int* out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (out && pipe(pipeFds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(out ? pipeFds[1] : null, 1);
    if (quiet) dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (out) {
    close(pipeFds[1]);
    *out = pipeFds[0];
  }
  return child;
}

// The port from the program's start-up lines ("界面地址： http://127.0.0.1:<port>/").
int servedPort(int out) {
  FILE* lines = fdopen(out, "r");
  char line[512];
  while (lines && std::fgets(line, sizeof line, lines))
    if (const char* at = std::strstr(line, "http://127.0.0.1:")) return std::atoi(at + std::strlen("http://127.0.0.1:"));
  return -1;
}

void serveFigures(const std::string& program, const std::string& body, const std::string& dryBody) {
  int out = -1;
  pid_t server = spawn({program, "-serve", "-no-browser", "-port", "0"}, false, &out);
  const int port = servedPort(out);
  httplib::Client api("127.0.0.1", port);
  api.set_read_timeout(600, 0);
  while (!api.Get("/")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::printf("  serve: idle %.1f MiB\n", mib(statusKiB(server, "VmRSS:")));
  auto step = [&](const char* name, const std::string& payload) {
    resetPeak(server);
    const auto start = std::chrono::steady_clock::now();
    auto reply = api.Post("/api/apply", payload, "application/json");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the handler's last clean-up
    const long held = statusKiB(server, "VmRSS:");
    const long peak = statusKiB(server, "VmHWM:");
    const bool ok = reply && reply->status == 200 && reply->body.find("\"ok\":false") == std::string::npos;
    std::printf("  serve %-14s peak %6.1f MiB, held after %6.1f MiB, %6.0f ms%s\n", name, mib(peak), mib(held), ms,
                ok ? "" : "  (FAILED)");
    if (!ok && reply) std::printf("    %s\n", reply->body.substr(0, 300).c_str());
  };
  step("apply (new)", body);
  step("apply (again)", body);
  step("dry run", dryBody);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

// "--measured PROGRAM ARGS...": runs the program and prints its peak
// resident memory (KiB) and exit status. A process started from this one
// directly would count the catalogue this one holds: a process's peak covers
// its life before exec too. Run as a fresh copy of this program, it holds none.
int runMeasured(char** argv) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

void commandLineFigure(const std::string& program, const std::string& base, const std::vector<std::string>& ids) {
  std::vector<std::string> args = {"/proc/self/exe", "--measured", program, "apply"};
  args.insert(args.end(), ids.begin(), ids.end());
  args.insert(args.end(), {"--base", base});
  setenv("VELTO_KEY", "sk-bench", 1);
  int out = -1;
  pid_t measurer = spawn(args, false, &out);
  long peakKiB = -1;
  int exitCode = -1;
  if (FILE* result = fdopen(out, "r")) {
    if (std::fscanf(result, "%ld %d", &peakKiB, &exitCode) != 2) peakKiB = -1;
    std::fclose(result);
  }
  waitpid(measurer, nullptr, 0);
  unsetenv("VELTO_KEY");
  std::printf("  command line apply: peak %6.1f MiB%s\n", mib(peakKiB), exitCode == 0 ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--measured") return runMeasured(argv + 2);
  if (argc < 3) {
    std::fprintf(stderr, "usage: apply_peak PROGRAM MODELS [long-ids|ids-only]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const int models = std::atoi(argv[2]);
  const std::string shape = argc > 3 ? argv[3] : "";
  const bool longIds = shape == "long-ids", idsOnly = shape == "ids-only";
  std::string tmpl = (std::filesystem::temp_directory_path() / "velto-peak-XXXXXX").string();
  const std::string home = mkdtemp(tmpl.data());
  setenv("VELTO_ONBOARD_HOME", home.c_str(), 1);
  unsetenv("VELTO_ONBOARD_DATA");
  setenv("PATH", "/usr/bin:/bin", 1);

  const Json data = catalogue(models, longIds, idsOnly);
  const std::string relayBody = Json{{"data", data}}.dump();
  Relay relay(relayBody);
  std::vector<std::string> ids;
  Json rates = Json::object();
  for (const auto& item : data) {
    ids.push_back(item["id"]);
    if (item.contains("credits")) rates[item["id"].get<std::string>()] = item["credits"];
  }
  std::vector<std::string> clientIDs;
  Json items = Json::array();
  std::set<std::string> defaults;
  for (const auto& c : velto::allClients()) {
    const std::string model = velto::defaultModel(c.Name, c.ID, ids);
    defaults.insert(model);
    items.push_back({{"id", c.ID}, {"model", model}});
    clientIDs.push_back(c.ID);
  }
  Json request = {{"base", relay.base()}, {"key", "sk-bench"}, {"models", ids},
                  {"catalog", data},      {"rates", rates},     {"items", items}};
  const std::string body = request.dump();
  request["dryRun"] = true;
  const std::string dryBody = request.dump();

  std::printf("%d models%s: catalogue %.2f MiB, apply request %.2f MiB, %zu clients, %zu default models\n",
              models, longIds ? ", long ids" : idsOnly ? ", ids only" : "", static_cast<double>(relayBody.size()) / 1048576.0,
              static_cast<double>(body.size()) / 1048576.0, clientIDs.size(), defaults.size());
  serveFigures(program, body, dryBody);
  commandLineFigure(program, relay.base(), clientIDs);
  std::filesystem::remove_all(home);
  return 0;
}
