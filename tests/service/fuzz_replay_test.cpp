// Replays the request fuzz target's seed and regression corpus through its own checks.
#include <gtest/gtest.h>

#include "../../fuzz/request_check.hpp"
#include "support/fuzz_corpus.hpp"

namespace velto {
namespace {

TEST(FuzzCorpus, RequestBodiesAndCatalogueRepliesDecodeSafely) {
  auto inputs = testing::fuzzCorpus("corpus-request");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [path, text] : inputs) EXPECT_EQ(fuzz::checkRequest(text), "") << path;
}

}  // namespace
}  // namespace velto
