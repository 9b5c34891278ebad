// Every row of the client table through the real API: one apply of all of
// them on a temporary home, then a scan that shows each installed and managed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "clients/client.hpp"
#include "formats/json.hpp"
#include "service/server.hpp"
#include "support/relay_stub.hpp"
#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::RelayStub;
using velto::testing::TempHome;

namespace {

const char* kCatalog =
    R"({"data":[{"id":"glm-4.6","credits":"1x","context_length":128000,"supports_reasoning":true},)"
    R"({"id":"claude-sonnet-4-5","supports_images":true},{"id":"gpt-image-1","type":"image"}]})";

// Each client's files exist (empty), so its configuration directory counts as evidence.
void makeInstalled(const Client& client, const std::string& home) {
  for (const auto& path : client.Paths(home)) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!std::filesystem::exists(path)) std::ofstream(path).flush();
  }
}

}  // namespace

TEST(AllClients, OneApplyManagesEveryRow) {
  TempHome home;
  RelayStub relay;
  relay.respond(200, kCatalog);
  auto address = startServer(0);
  ASSERT_TRUE(address) << address.error().message;
  httplib::Client api("127.0.0.1", std::stoi(address->substr(std::string("http://127.0.0.1:").size())));
  api.set_read_timeout(60, 0);

  const auto clients = allClients();
  ASSERT_FALSE(clients.empty());
  Json items = Json::array();
  for (const auto& c : clients) {
    makeInstalled(c, home.home());
    items.push_back({{"id", c.ID}, {"model", "glm-4.6"}});
  }
  Json body = {{"base", relay.base()},
               {"key", "sk-all"},
               {"models", {"glm-4.6", "claude-sonnet-4-5", "gpt-image-1"}},
               {"catalog", Json::parse(kCatalog)["data"]},
               {"rates", {{"glm-4.6", "1x"}}},
               {"items", items}};
  auto applied = api.Post("/api/apply", body.dump(), "application/json");
  ASSERT_TRUE(applied);
  ASSERT_EQ(applied->status, 200) << applied->body;
  Json reply = Json::parse(applied->body);
  for (const auto& c : clients) EXPECT_EQ(reply[c.ID]["ok"], true) << c.ID << ": " << reply[c.ID].dump();

  auto scan = api.Get("/api/scan");
  ASSERT_TRUE(scan);
  Json rows = Json::parse(scan->body);
  ASSERT_EQ(rows.size(), clients.size());
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(rows[i]["id"], clients[i].ID);
    EXPECT_EQ(rows[i]["installed"], true) << clients[i].ID;
    EXPECT_EQ(rows[i]["managed"], true) << clients[i].ID;
  }

  // Each row compared with the relay right after the write: in step, with the model it was given.
  auto drift = api.Post("/api/sync", Json{{"base", relay.base()}, {"key", "sk-all"}, {"dryRun", true}}.dump(),
                        "application/json");
  ASSERT_TRUE(drift);
  ASSERT_EQ(drift->status, 200) << drift->body;
  Json entries = Json::parse(drift->body);
  EXPECT_EQ(entries.size(), clients.size());
  for (const auto& c : clients) {
    EXPECT_EQ(entries[c.ID]["stale"], false) << c.ID << ": " << entries[c.ID].dump();
    EXPECT_EQ(entries[c.ID]["model"], "glm-4.6") << c.ID;
  }
}
