// A run killed in the middle of writing leaves temporary files (holding the
// key) beside its targets; the next start clears those of the data directory
// and the next write those beside a client file.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "formats/json.hpp"
#include "support/program.hpp"
#include "support/relay_stub.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using namespace velto::testing;
namespace fs = std::filesystem;

namespace {

// Waits for the three start-up lines of serve mode; the port, or 0.
int servingPort(Running& app) {
  // Serve mode prints three lines at start-up and only the second one holds the address. If its
  // prefix does not match, the result is 0, which callers assert against.
  app.readLine();
  const std::string address = app.readLine();
  app.readLine();
  const std::string prefix = "界面地址： http://127.0.0.1:";
  return address.starts_with(prefix) ? std::stoi(address.substr(prefix.size())) : 0;
}

// Applies only claude-code, with the relay's base and the user key. The result is that client's
// entry from the reply, or a null Json when there is no reply or the status is not 200.
Json applyClaude(int port, const RelayStub& relay) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);
  auto r = c.Post("/api/apply",
                  R"({"base":")" + relay.base() + R"(","key":"sk-user","models":["glm-4.6"],)" +
                      R"("items":[{"id":"claude-code","model":"glm-4.6"}]})",
                  "application/json");
  return r && r->status == 200 ? Json::parse(r->body)["claude-code"] : Json();
}

// Writes key-like content so that a leftover looks real. It changes the owner only when the
// requested one differs from the current user, which happens only under root.
void plantFile(const std::string& path, uid_t owner) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "sk-user";
  if (owner != ::geteuid()) {
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  }
}

}  // namespace

// The first run ends when its scope closes, and the backup name it reported locates a backup
// folder to plant into. The second start must remove the planted temp files in the data directory
// and its backups. It must keep the file beside the client config until the next apply writes
// there. It must keep anything with the same name pattern that is a directory, a symlink or owned
// by another user. symlink_status checks each path without following links.
TEST(Leftovers, NextStartClearsTheDataDirectoryAndNextWriteTheClientFolder) {
  TempHome t;
  RelayStub relay;
  relay.respond(200, R"({"data":[{"id":"glm-4.6"}]})");
  t.write(".claude/settings.json", "{}");
  const std::vector<std::string> serve = {VELTO_BINARY, "-serve", "-no-browser", "-port", "0"};

  std::string backup;
  {
    Running first(serve);
    int port = servingPort(first);
    ASSERT_NE(port, 0);
    Json result = applyClaude(port, relay);
    ASSERT_TRUE(result.is_object() && result["ok"] == true) << result.dump();
    backup = result["backup"];
  }  // killed

  const std::string data = t.dataDir();
  const std::vector<std::string> gone = {
      data + "/state.json.velto-tmp-Ab12Cd",
      data + "/backups/claude-code/" + backup + "/file0.after.json.velto-tmp-Cd34Ef",
  };
  const std::string besideClient = t.path(".claude/settings.json.velto-tmp-Ef56Gh");
  for (const auto& path : gone) plantFile(path, ::geteuid());
  plantFile(besideClient, ::geteuid());
  // Same pattern, but not ours to remove.
  std::vector<std::string> kept = {data + "/backups.velto-tmp-Gh78Ij/"};
  fs::create_directories(kept[0]);
  kept.push_back(data + "/meta.json.velto-tmp-Ij90Kl");
  fs::create_symlink(t.path(".claude/settings.json"), kept.back());
  if (::geteuid() == 0) {
    kept.push_back(data + "/settings.json.velto-tmp-Kl12Mn");
    plantFile(kept.back(), 65534);
  }

  Running second(serve);
  int port = servingPort(second);
  ASSERT_NE(port, 0);
  for (const auto& path : gone) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_TRUE(fs::exists(besideClient));
  // The restart must leave the written client config, and the key in it, in place.
  EXPECT_NE(slurp(t.path(".claude/settings.json")).find("sk-user"), std::string::npos);

  ASSERT_EQ(applyClaude(port, relay)["ok"], true);
  EXPECT_FALSE(fs::exists(besideClient));
}
