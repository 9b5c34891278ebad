#pragma once
// Shared by the tests of the JSON model-list clients (WorkBuddy, CodeBuddy, Pi, Chatbox).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "clients/client.hpp"
#include "clients/toml_clients.hpp"
#include "formats/json.hpp"
#include "store/store.hpp"
#include "support/temp_home.hpp"

namespace velto::testing {

inline Client clientByID(const std::string& id) {
  auto clients = allClients();
  auto it = std::ranges::find(clients, id, &Client::ID);
  if (it == clients.end()) {
    ADD_FAILURE() << "no row " << id;
    return {};
  }
  return *it;
}

// The one written file of a build, parsed; a missing entry or bad JSON fails the test.
inline Json builtFile(const Result<FileMap>& files, const std::string& path) {
  if (!files) {
    ADD_FAILURE() << files.error().message;
    return nullptr;
  }
  auto it = files->find(path);
  if (it == files->end()) {
    ADD_FAILURE() << "no entry for " << path;
    return nullptr;
  }
  try {
    return Json::parse(it->second);
  } catch (const Json::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << it->second;
    return nullptr;
  }
}

// A text model the relay says everything about: landing rate, reasoning with
// efforts, images, tool calls, context, size limit and output cap.
inline catalogItem fullItem(std::string id) {
  catalogItem it = chatItem(std::move(id), 200000);
  it.LandingRate = "0.8";
  it.SupportsReasoning = true;
  it.ReasoningEfforts = {"low", "medium", "high"};
  it.SupportsImages = true;
  it.SupportsToolCall = true;
  it.MaxOutputTokens = 32000;
  return it;
}

inline catalogItem mediaItem(std::string id, std::string type) {
  catalogItem it = chatItem(std::move(id));
  it.Type = std::move(type);
  return it;
}

// full1 and full2 (fullItem), plain (nothing stated), pic (image), vid (video).
inline Params buddyParams(std::string model, std::vector<std::string> models) {
  return Params{"https://relay.example",
                "sk-test",
                std::move(model),
                std::move(models),
                {fullItem("full1"), fullItem("full2"), chatItem("plain"), mediaItem("pic", "image"),
                 mediaItem("vid", "video")},
                {}};
}

// A refused write through the apply transaction: the error, the file untouched, no backup.
inline void expectRefusedApply(const std::string& clientID, const Params& p, const std::string& path,
                               const std::string& message) {
  const bool existed = std::filesystem::exists(path);
  const std::string before = existed ? slurp(path) : "";
  auto applied = applyClient(clientByID(clientID), p);
  ASSERT_FALSE(applied) << clientID;
  EXPECT_EQ(applied.error().message, message);
  EXPECT_EQ(std::filesystem::exists(path), existed);
  if (existed) {
    EXPECT_EQ(slurp(path), before);
  }
  EXPECT_FALSE(latestBackup(clientID));
}

}  // namespace velto::testing
