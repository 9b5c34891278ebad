// Replays the JSONC and TOML fuzz targets' seed and regression corpora
// through the targets' own checks.
#include <gtest/gtest.h>

#include "../../fuzz/jsonc_check.hpp"
#include "../../fuzz/toml_check.hpp"
#include "support/fuzz_corpus.hpp"

namespace velto {
namespace {

TEST(FuzzCorpus, JSONCInputsKeepEveryProperty) {
  auto inputs = testing::fuzzCorpus("corpus-jsonc");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [path, text] : inputs) EXPECT_EQ(fuzz::checkJSONC(text), "") << path;
}

TEST(FuzzCorpus, TOMLEditsAreRefusedOrKeepTheUsersSettings) {
  auto inputs = testing::fuzzCorpus("corpus-toml");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [path, text] : inputs) EXPECT_EQ(fuzz::checkTOML(text), "") << path;
}

}  // namespace
}  // namespace velto
