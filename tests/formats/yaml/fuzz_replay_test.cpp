// Replays the fuzzer's small seed and regression corpus (fuzz/corpus): each
// input is refused or reads, writes and reads back to the same data, and
// the written text survives another read and write unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

TEST(YamlFuzzCorpus, EveryInputRoundTripsOrIsRefused) {
  fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "fuzz/corpus";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ++inputs;
    auto docs = parseYAMLStream(text);
    if (!docs) continue;
    for (const auto& doc : *docs) {
      std::string once = writeYAML(doc);
      auto back = parseYAML(once);
      ASSERT_TRUE(back) << entry.path() << "\n" << once << "\n" << back.error().message;
      EXPECT_TRUE(yamlSameData(doc, *back)) << entry.path() << "\n" << once;
      EXPECT_EQ(writeYAML(*back), once) << entry.path();
      EXPECT_TRUE(renderYAML(doc)) << entry.path();
    }
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace velto
