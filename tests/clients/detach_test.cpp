// Detach over the client table: each client's realistic configuration is
// written with the relay through the real apply transaction, then the relay
// is taken out again. The formats' own parsers judge what is left.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "clients/client_fixtures.hpp"
#include "clients/detach_fixtures.hpp"
#include "formats/text.hpp"
#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

using testing::applyError;
using testing::ClientSetup;
using testing::clientByID;
using testing::realisticSetups;
using testing::richParams;
using testing::slurp;
using testing::TempHome;

namespace fs = std::filesystem;

// Clients whose detach after an unchanged write cannot give the original bytes back.
const std::set<std::string> kNotByteIdentical = {};

Json yamlData(const YamlNodePtr& node) {
  if (!node) return nullptr;
  switch (node->kind) {
    case YamlKind::Mapping: {
      Json out = Json::object();
      for (size_t i = 0; i + 1 < node->content.size(); i += 2) out[node->content[i]->value] = yamlData(node->content[i + 1]);
      return out;
    }
    case YamlKind::Sequence: {
      Json out = Json::array();
      for (const auto& item : node->content) out.push_back(yamlData(item));
      return out;
    }
    case YamlKind::Alias: return yamlData(node->alias);
    default: return yamlResolvedTag(*node) + " " + node->value.str();
  }
}

std::string nonBlankLines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!trimSpace(line).empty()) out += line + "\n";
  return out;
}

// The file's data as its own format's parser reads it, for comparing.
std::string dataOf(const std::string& path, const std::string& text) {
  try {
    if (path.ends_with(".json")) return Json::parse(stripJSONC(text)).dump();
    if (path.ends_with(".toml")) {
      std::ostringstream out;
      out << toml::json_formatter{toml::parse(text)};
      return out.str();
    }
    if (path.ends_with(".yaml") || path.ends_with(".yml")) {
      auto doc = parseYAML(text);
      if (!doc) return "not YAML: " + doc.error().message;
      return yamlData(rootOf(*doc)).dump();
    }
  } catch (const std::exception& e) {
    return std::string("does not parse: ") + e.what();
  }
  return nonBlankLines(text);
}

FileMap writeSetup(const TempHome& t, const ClientSetup& setup) {
  for (const auto& [relative, content] : setup.files) t.write(relative, content);
  FileMap original;
  for (const auto& path : clientByID(setup.id).Paths(t.home()))
    if (fs::exists(path)) original[path] = slurp(path);
  return original;
}

// A later write with other models, its files written directly: the backups
// of two applies within one second would wait for the next.
void rewrite(const std::string& id, const std::string& home, const Params& p) {
  auto files = clientByID(id).Build(home, p);
  ASSERT_TRUE(files) << files.error().message;
  for (const auto& [path, text] : *files) std::ofstream(path, std::ios::binary) << text;
}

void carryOut(const DetachPlan& plan) {
  for (const auto& [path, text] : plan.files) std::ofstream(path, std::ios::binary) << text;
  for (const auto& path : plan.removed) fs::remove(path);
}

// Detaches the client and carries the plan out; false when Detach failed.
bool detach(const std::string& id, const std::string& home, const FileMap& original) {
  auto plan = clientByID(id).Detach(home, original);
  EXPECT_TRUE(plan) << id << ": " << plan.error().message;
  if (!plan) return false;
  carryOut(*plan);
  return true;
}

// Every original file holds the expected data again, and every file the
// write created is gone.
void expectOriginalData(const ClientSetup& setup, const std::string& home, const FileMap& expected) {
  for (const auto& [path, text] : expected) {
    ASSERT_TRUE(fs::exists(path)) << setup.id << ": " << path << " is gone";
    EXPECT_EQ(dataOf(path, slurp(path)), dataOf(path, text)) << setup.id << ": " << path << "\n" << slurp(path);
  }
  for (const auto& path : clientByID(setup.id).Paths(home)) {
    if (!expected.contains(path)) {
      EXPECT_FALSE(fs::exists(path)) << setup.id << ": " << path << " stays";
    }
  }
  EXPECT_FALSE(clientByID(setup.id).Managed(home)) << setup.id;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " not in\n" << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Detach, AfterWritesTheOriginalComesBackByteForByte) {
  for (const auto& setup : realisticSetups()) {
    for (int writes : {1, 2}) {
      SCOPED_TRACE(setup.id + ", writes: " + std::to_string(writes));
      TempHome t;
      const FileMap original = writeSetup(t, setup);
      ASSERT_EQ(applyError(setup.id, richParams()), "");
      if (writes == 2) rewrite(setup.id, t.home(), richParams("m2", {"m2", "m1"}));
      ASSERT_TRUE(clientByID(setup.id).Managed(t.home()));
      if (!detach(setup.id, t.home(), original)) continue;

      expectOriginalData(setup, t.home(), original);
      if (kNotByteIdentical.contains(setup.id)) continue;
      for (const auto& [path, text] : original) EXPECT_EQ(slurp(path), text) << path;
    }
  }
}

TEST(Detach, KeepsWhatTheUserChangedAfterTheWrite) {
  for (const auto& setup : realisticSetups()) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    FileMap expected = writeSetup(t, setup);
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    const std::string edited = t.path(setup.edit.file);
    t.write(setup.edit.file, replaced(t.read(setup.edit.file), setup.edit.from, setup.edit.to));
    if (!detach(setup.id, t.home(), expected)) continue;

    expected[edited] = replaced(expected[edited], setup.edit.from, setup.edit.to);
    expectOriginalData(setup, t.home(), expected);
  }
}

TEST(Detach, FilesTheWriteCreatedGo) {
  for (const auto& setup : realisticSetups()) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    if (!detach(setup.id, t.home(), {})) continue;
    for (const auto& path : clientByID(setup.id).Paths(t.home())) EXPECT_FALSE(fs::exists(path)) << path;
  }
}

// Without the original backup nothing can be given back, but the relay still
// goes and the user's own settings stay.
TEST(Detach, WithoutTheOriginalTheRelayStillGoes) {
  for (const auto& setup : realisticSetups()) {
    SCOPED_TRACE(setup.id);
    TempHome t;
    writeSetup(t, setup);
    ASSERT_EQ(applyError(setup.id, richParams()), "");
    if (!detach(setup.id, t.home(), {})) continue;
    EXPECT_FALSE(clientByID(setup.id).Managed(t.home()));
    EXPECT_NE(t.read(setup.edit.file).find(setup.edit.from), std::string::npos) << t.read(setup.edit.file);
  }
}

}  // namespace
}  // namespace velto
