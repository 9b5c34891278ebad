#pragma once
// Shared by the tests of the YAML and dotenv clients (Hermes Agent, DSH,
// MiniMax Code, Qwen Code, Trae CLI).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "clients/client.hpp"
#include "formats/yaml/yaml.hpp"
#include "store/store.hpp"
#include "support/temp_home.hpp"

namespace velto::testing::yamlfiles {

// The root of the text read back with our reader; a text that does not read
// fails the test and gives nothing.
inline YamlNodePtr readBack(const std::string& text) {
  auto doc = parseYAML(text);
  if (!doc) {
    ADD_FAILURE() << "not YAML: " << doc.error().message << "\n---\n" << text;
    return nullptr;
  }
  return rootOf(*doc);
}

inline Client tableRow(const std::string& id) {
  for (auto& c : allClients())
    if (c.ID == id) return c;
  throw std::runtime_error("no row " + id);
}

// The built text of one file, failing the test when the build fails.
inline std::string builtText(const Result<FileMap>& files, const std::string& path) {
  if (!files) {
    ADD_FAILURE() << files.error().message;
    return {};
  }
  auto it = files->find(path);
  if (it == files->end()) {
    ADD_FAILURE() << "no " << path << " in the file map";
    return {};
  }
  return it->second;
}

// A refused write through the real apply transaction: the error names the
// reason, the file keeps its text and no backup is taken.
inline void expectApplyRefused(const std::string& id, const Params& p, const std::string& path,
                               const std::string& message) {
  const std::string before = slurp(path);
  auto applied = applyClient(tableRow(id), p);
  ASSERT_FALSE(applied) << path;
  EXPECT_TRUE(applied.error().message.starts_with(message)) << applied.error().message;
  EXPECT_EQ(slurp(path), before);
  EXPECT_FALSE(latestBackup(id));
}

}  // namespace velto::testing::yamlfiles
