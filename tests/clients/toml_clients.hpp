#pragma once
// Shared by the tests of the TOML clients (Codex, Kimi Code, Grok Build).
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "support/temp_home.hpp"
#include "support/scoped_env.hpp"

namespace velto::testing {

// The parsed file; a text that is not TOML fails the test and gives an empty table.
inline toml::table parseTOML(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << "not TOML: " << e << "\n---\n" << text;
    return {};
  }
}

inline catalogItem chatItem(std::string id, std::optional<int64_t> context = std::nullopt) {
  catalogItem it;
  it.ID = std::move(id);
  it.Type = "chat";
  it.ContextLength = context;
  return it;
}

// m1 (context 128000, images, efforts), m2 (no context), pic (an image model);
// any other chosen model is added as a plain chat model.
inline Params relayParams(std::string model = "m1", std::vector<std::string> models = {"m1", "m2", "pic"}) {
  catalogItem m1 = chatItem("m1", 128000);
  m1.SupportsImages = true;
  m1.ReasoningEfforts = {"low", "High", "off"};
  m1.DefaultEffort = " High ";
  catalogItem pic = chatItem("pic");
  pic.Type = "image";
  Params p{"https://relay.example", "sk-test", std::move(model), std::move(models), {m1, chatItem("m2"), pic}, {}};
  for (const auto& m : p.Models)
    if (!p.itemOf(m)) p.Catalog.push_back(chatItem(m));
  if (!p.itemOf(p.Model)) p.Catalog.push_back(chatItem(p.Model));
  return p;
}

struct ManagedCase {
  std::string config;
  bool managed;
};

// Managed for each config text written at the client's file, and false on an empty home.
inline void expectManaged(const Client& client, const std::string& relativeFile,
                          std::initializer_list<ManagedCase> cases) {
  for (const auto& c : cases) {
    TempHome t;
    t.write(relativeFile, c.config);
    EXPECT_EQ(client.Managed(t.home()), c.managed) << c.config;
  }
  TempHome empty;
  EXPECT_FALSE(client.Managed(empty.home()));
}

}  // namespace velto::testing
