#pragma once
// Shared by the tests of the JSON clients (with buddy_fixtures.hpp's row lookup
// and parsed builds): a rich catalogue, the built text, and a real apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/buddy_fixtures.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"
#include "store/store.hpp"

namespace velto::testing {

// m1: context 200000, output 32000, reasoning efforts low/medium/high, tools, images;
// m2: context 128000, output 8192 (max_out_available), no reasoning, no images;
// pic: an image model that states nothing else.
inline Params richParams(std::string model = "m1", std::vector<std::string> models = {"m1", "m2", "pic"}) {
  catalogItem m1, m2, pic;
  m1.ID = "m1";
  m1.Type = "chat";
  m1.SupportsToolCall = true;
  m1.SupportsReasoning = true;
  m1.ReasoningEfforts = {"low", "medium", "high"};
  m1.SupportsImages = true;
  m1.ContextLength = 200000;
  m1.MaxOutputTokens = 32000;
  m2.ID = "m2";
  m2.Type = "chat";
  m2.SupportsToolCall = true;
  m2.SupportsReasoning = false;
  m2.SupportsImages = false;
  m2.ContextLength = 128000;
  m2.MaxOutputTokens = 4096;
  m2.MaxOutAvailable = 8192;
  pic.ID = "pic";
  pic.Type = "image";
  return Params{"https://relay.example", "sk-test", std::move(model), std::move(models), {m1, m2, pic}, {}};
}

// The file's text parsed; a text that is not JSON fails the test and gives null.
inline Json parseWritten(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    ADD_FAILURE() << "not JSON: " << e.what() << "\n---\n" << text;
    return Json();
  }
}

// The text built for one path; a missing entry fails the test.
inline std::string builtText(const Result<FileMap>& files, const std::string& path) {
  if (!files) {
    ADD_FAILURE() << "build failed: " << files.error().message;
    return {};
  }
  auto it = files->find(path);
  if (it == files->end()) {
    ADD_FAILURE() << "nothing built for " << path;
    return {};
  }
  return it->second;
}

// Applies the client to the current home (VELTO_ONBOARD_HOME) the way the
// apply endpoint does; gives the error text, or "" on success.
inline std::string applyError(const std::string& id, const Params& p) {
  auto backup = applyClient(clientByID(id), p);
  return backup ? std::string() : backup.error().message;
}

}  // namespace velto::testing
