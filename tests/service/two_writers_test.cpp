// Writers in processes of their own on one home and data directory: two
// services and command-line runs started together, round after round, as a
// script or a second terminal runs beside the open page. After every round the
// records, the backups and the files must be whole and agree with each other.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <latch>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "formats/json.hpp"
#include "formats/toml_edit.hpp"
#include "support/lock_holder.hpp"
#include "support/program.hpp"
#include "support/raw_http.hpp"
#include "support/relay_stub.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using namespace velto::testing;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "sk-two-writers-0123456789";
const std::string kBusy = "另一个 velto-onboard 正在写入，请稍后再试";
const std::vector<std::string> kClients = {"claude-code", "codex", "qwen"};

// What one writer reported: the backups of its done writes by client, how
// many it was refused with the message, and anything else it said.
struct Outcome {
  std::map<std::string, std::string> backups;
  int refused = 0;
  std::vector<std::string> unclear;
  double ms = 0;
};

void readApplyReply(const std::string& body, const std::vector<std::string>& clients, Outcome& o) {
  const Json reply = Json::parse(body, nullptr, false);
  for (const auto& id : clients) {
    const Json r = reply.is_object() ? reply.value(id, Json()) : Json();
    if (r.is_object() && r.value("ok", false)) o.backups[id] = r.value("backup", "");
    else if (r.is_object() && r.value("error", "") == kBusy) ++o.refused;
    else o.unclear.push_back(id + ": " + body);
  }
}

// The home, with the clients' files, and the relay stand-in. A lock holder,
// when wanted, is forked before any thread of the stand-in runs.
struct Machine {
  TempHome home;
  std::optional<LockHolder> holder;
  RelayStub relay;
  ScopedEnv key{"VELTO_KEY", kKey};
  ScopedEnv noColor{"NO_COLOR", "1"};
  // Every backup stays, so that each can be checked against the one before it.
  ScopedEnv keepAll{"VELTO_ONBOARD_KEEP_BACKUPS", "100000"};

  explicit Machine(bool holdLock = false)
      : holder(holdLock ? std::optional<LockHolder>(std::in_place) : std::optional<LockHolder>()) {
    relay.respond(200, R"({"data":[{"id":"m-a"},{"id":"m-b"}]})");
    home.write(".claude/settings.json", R"({"theme":"dark"})");
    home.write(".codex/config.toml", "model = \"gpt-5\"\n");
    home.write(".qwen/settings.json", "{}");
  }

  std::string applyBody(const std::vector<std::string>& clients, const std::string& model) const {
    Json items = Json::array();
    for (const auto& id : clients) items.push_back({{"id", id}, {"model", model}});
    return Json{{"base", relay.base()}, {"key", kKey}, {"models", {"m-a", "m-b"}}, {"items", items}}.dump();
  }
};

using Writer = std::function<Outcome()>;

Writer serviceApply(const Machine& s, int port, std::vector<std::string> clients, std::string model) {
  return [&s, port, clients, model] {
    Outcome o;
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    auto r = c.Post("/api/apply", s.applyBody(clients, model), "application/json");
    if (r && r->status == 200) readApplyReply(r->body, clients, o);
    else o.unclear.push_back("service: " + (r ? std::to_string(r->status) + " " + r->body : "no reply"));
    return o;
  };
}

Writer cliApply(const Machine& s, std::vector<std::string> clients, std::string model) {
  return [&s, clients, model] {
    Outcome o;
    std::vector<std::string> argv = {VELTO_BINARY, "apply"};
    argv.insert(argv.end(), clients.begin(), clients.end());
    argv.insert(argv.end(), {"--base", s.relay.base(), "--model", model, "--json"});
    auto f = runToEnd(argv, 60);
    if (f.exitCode == 0 || f.exitCode == 1) readApplyReply(f.out, clients, o);
    else o.unclear.push_back("cli apply: " + std::to_string(f.exitCode) + " " + f.err);
    return o;
  };
}

Writer cliRedo(std::string id) {
  return [id] {
    Outcome o;
    auto f = runToEnd({VELTO_BINARY, "redo", id, "--json"}, 60);
    if (f.exitCode == 0) return o;
    if (f.err.find(kBusy) != std::string::npos) ++o.refused;
    else if (f.err.find("该客户端还没有写入记录") == std::string::npos) o.unclear.push_back("cli redo: " + f.err);
    return o;
  };
}

// The writers of one round, all started at once; their outcomes in order.
std::vector<Outcome> runTogether(const std::vector<Writer>& writers) {
  std::vector<Outcome> outcomes(writers.size());
  std::latch start(static_cast<std::ptrdiff_t>(writers.size()));
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < writers.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      const auto began = std::chrono::steady_clock::now();
      outcomes[i] = writers[i]();
      outcomes[i].ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    });
  threads.clear();
  return outcomes;
}

// What the rounds found wrong, counted as the closing figures name them.
struct Findings {
  int recordsLost = 0;
  int sharedFolders = 0;
  int lostUpdates = 0;
  int unclearFailures = 0;
  int damaged = 0;  // incomplete backups, files that do not parse, temporary files left
  std::vector<std::string> notes;

  void note(int& counter, const std::string& what) {
    ++counter;
    if (notes.size() < 20) notes.push_back(what);
  }
  bool clean() const { return recordsLost + sharedFolders + lostUpdates + unclearFailures + damaged == 0; }
};

bool parses(const std::string& path, const std::string& text) {
  if (path.ends_with(".json")) return !Json::parse(text, nullptr, false).is_discarded();
  if (path.ends_with(".toml")) return tomlGuard(path, "", text).has_value();
  return true;
}

struct Backup {
  std::string id;
  Json meta;
  std::string dir;

  std::string copyOf(const std::string& path, bool after) const {
    for (const auto& f : meta.value("files", Json::array()))
      if (f.value("path", "") == path) {
        const std::string name = after ? f.value("after", "") : (f.value("existed", false) ? f.value("name", "") : "");
        return name.empty() ? "<none>" : slurp(dir + "/" + name);
      }
    return "<none>";
  }
};

// A client's backups, oldest first; an incomplete one is noted.
std::vector<Backup> backupsOf(const std::string& root, Findings& found) {
  std::vector<Backup> list;
  if (!fs::is_directory(root)) return list;
  for (const auto& e : fs::directory_iterator(root)) {
    Backup b{e.path().filename().string(), Json::parse(slurp(e.path().string() + "/meta.json"), nullptr, false),
             e.path().string()};
    bool whole = b.meta.is_object() && b.meta.value("id", "") == b.id;
    bool after = false;
    for (const auto& f : whole ? b.meta.value("files", Json::array()) : Json::array()) {
      whole = whole && (!f.value("existed", false) || fs::exists(b.dir + "/" + f.value("name", "")));
      const std::string a = f.value("after", "");
      whole = whole && (a.empty() || fs::exists(b.dir + "/" + a));
      after = after || !a.empty();
    }
    if (!whole || !after) found.note(found.damaged, "backup " + b.dir + " incomplete");
    list.push_back(std::move(b));
  }
  std::ranges::sort(list, {}, &Backup::id);
  return list;
}

// Every record names its client's newest backup; each backup holds, as the
// files before its write, what the write before it wrote; the files on disk
// are what the newest write wrote, and parse.
void checkClient(const std::string& id, const Json& state, bool written, Findings& found) {
  const auto list = backupsOf(backupsRoot(id), found);
  if (!written) return;
  const Json record = state.is_object() ? state.value(id, Json()) : Json();
  if (list.empty() || !record.is_object() || record.value("backup", "") != list.back().id)
    found.note(found.recordsLost, id + ": record " + record.dump() + " is not the newest backup");
  for (size_t i = 1; i < list.size(); ++i)
    for (const auto& f : list[i].meta.value("files", Json::array())) {
      const std::string path = f.value("path", "");
      const std::string wrote = list[i - 1].copyOf(path, true);
      if (wrote != "<none>" && wrote != list[i].copyOf(path, false))
        found.note(found.lostUpdates, id + ": backup " + list[i].id + " did not see what " + list[i - 1].id + " wrote");
    }
  if (list.empty()) return;
  for (const auto& f : list.back().meta.value("files", Json::array())) {
    const std::string path = f.value("path", "");
    const std::string wrote = list.back().copyOf(path, true);
    if (wrote == "<none>") continue;
    if (slurp(path) != wrote) found.note(found.lostUpdates, path + " is not what the newest write wrote");
    if (!parses(path, slurp(path))) found.note(found.damaged, path + " does not parse");
  }
}

void checkRound(const TempHome& home, const std::set<std::string>& written, Findings& found) {
  const Json state = Json::parse(slurp(statePath()), nullptr, false);
  for (const auto& id : kClients) checkClient(id, state, written.contains(id), found);
  for (const auto& e : fs::recursive_directory_iterator(home.home()))
    if (e.path().filename().string().find(".velto-tmp-") != std::string::npos)
      found.note(found.damaged, "left behind: " + e.path().string());
}

// The writers of round r: the same client from three processes, overlapping
// sets, two command lines, and a redo among the writes.
std::vector<Writer> roundWriters(const Machine& s, int r, int port1, int port2) {
  switch (r % 4) {
    case 0:
      return {serviceApply(s, port1, {"claude-code"}, "m-a"), serviceApply(s, port2, {"claude-code"}, "m-b"),
              cliApply(s, {"claude-code"}, "m-a")};
    case 1:
      return {serviceApply(s, port1, {"claude-code", "qwen"}, "m-b"), serviceApply(s, port2, {"codex"}, "m-a"),
              cliApply(s, {"qwen", "codex"}, "m-b")};
    case 2:
      return {serviceApply(s, port1, {"codex"}, "m-a"), cliApply(s, {"codex"}, "m-b"),
              cliApply(s, {"codex", "claude-code"}, "m-a")};
    default:
      return {serviceApply(s, port1, {"qwen"}, "m-a"), serviceApply(s, port2, {"qwen"}, "m-b"), cliRedo("claude-code")};
  }
}

int roundsWanted() {
  const char* wanted = std::getenv("VELTO_TWO_WRITERS_ROUNDS");
  return wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : 24;
}

}  // namespace

TEST(TwoWriters, RoundsStartedTogetherLoseNothing) {
  Machine s;
  Running first({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  Running second({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  const int port1 = servedPort(first), port2 = servedPort(second);
  ASSERT_GT(port1, 0);
  ASSERT_GT(port2, 0);

  Findings found;
  std::set<std::string> written;
  double longest = 0;
  int writes = 0, refused = 0;
  const int rounds = roundsWanted();
  for (int r = 0; r < rounds && found.clean(); ++r) {
    std::map<std::string, std::set<std::string>> roundIDs;
    for (const auto& o : runTogether(roundWriters(s, r, port1, port2))) {
      longest = std::max(longest, o.ms);
      refused += o.refused;
      writes += static_cast<int>(o.backups.size()) + o.refused;
      for (const auto& u : o.unclear) found.note(found.unclearFailures, u);
      for (const auto& [id, backup] : o.backups) {
        written.insert(id);
        if (!roundIDs[id].insert(backup).second) found.note(found.sharedFolders, id + " " + backup + " shared");
      }
    }
    checkRound(s.home, written, found);
    if (!found.clean()) ADD_FAILURE() << "round " << r;
  }
  std::cout << "rounds " << rounds << ", writes " << writes << ", refused " << refused << ", records lost "
            << found.recordsLost << ", shared backup folders " << found.sharedFolders << ", lost updates "
            << found.lostUpdates << ", failed without a clear message " << found.unclearFailures
            << ", damaged " << found.damaged << ", longest writer " << longest << " ms" << std::endl;
  for (const auto& n : found.notes) ADD_FAILURE() << n;
}

// While another process holds the lock, the page's write gets the message as
// the client's error and the command line exits 1 with it, both after their
// wait and with nothing written. Once the holder is killed the next writer
// proceeds at once and clears what the killed write left.
TEST(TwoWriters, AHeldLockRefusesWithTheMessageAndADeadHolderFreesIt) {
  Machine s(true);
  ASSERT_TRUE(s.holder->held());
  const std::string before = slurp(s.home.path(".claude/settings.json"));
  Running service({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  const int port = servedPort(service);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(fs::exists(LockHolder::leftover())) << "swept under a held lock";

  Finished plain, undo;
  auto outcomes = runTogether({
      serviceApply(s, port, {"claude-code"}, "m-a"),
      cliApply(s, {"claude-code"}, "m-b"),
      [&] { plain = runToEnd({VELTO_BINARY, "apply", "claude-code", "--base", s.relay.base()}, 60); return Outcome{}; },
      [&] { undo = runToEnd({VELTO_BINARY, "undo", "claude-code"}, 60); return Outcome{}; },
  });
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(outcomes[i].refused, 1) << i;
    EXPECT_TRUE(outcomes[i].backups.empty());
    for (const auto& u : outcomes[i].unclear) ADD_FAILURE() << u;
  }
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_NE(plain.out.find("claude-code：写入失败 " + kBusy), std::string::npos) << plain.out;
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_EQ(undo.err, "claude-code：撤销失败 " + kBusy + "\n");
  EXPECT_EQ(slurp(s.home.path(".claude/settings.json")), before);
  EXPECT_FALSE(fs::exists(backupsRoot("claude-code")));

  s.holder->kill();
  auto next = runToEnd({VELTO_BINARY, "apply", "claude-code", "--base", s.relay.base()}, 60);
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_FALSE(fs::exists(LockHolder::leftover()));
  Outcome fromPage = serviceApply(s, port, {"claude-code"}, "m-b")();
  EXPECT_EQ(fromPage.backups.size(), 1u);
}
