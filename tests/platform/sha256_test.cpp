// SHA-256 against the published test vectors, fed whole and in pieces that
// straddle the 64-byte blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.hpp"

using namespace velto;

namespace {

struct Vector {
  std::string input;
  const char* digest;
};

const std::vector<Vector>& vectors() {
  static const std::vector<Vector> list = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the length fits after the padding byte, just does not, and a whole block.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  return list;
}

}  // namespace

TEST(Sha256, PublishedVectors) {
  for (const auto& v : vectors()) {
    SCOPED_TRACE(v.input.substr(0, 60) + " (" + std::to_string(v.input.size()) + " bytes)");
    EXPECT_EQ(sha256Hex(v.input), v.digest);
    for (size_t piece : {1u, 7u, 63u, 65u}) {
      Sha256 hash;
      for (size_t at = 0; at < v.input.size(); at += piece) hash.update(std::string_view(v.input).substr(at, piece));
      const auto digest = hash.finish();
      EXPECT_EQ(hexOf({reinterpret_cast<const char*>(digest.data()), digest.size()}), v.digest) << "pieces of " << piece;
    }
  }
}

TEST(RandomBytes, GivesFreshBytesOfTheSizeAsked) {
  auto a = randomBytes(16), b = randomBytes(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(randomBytes(257));
  EXPECT_EQ(hexOf(std::string_view("\x00\x7f\xff", 3)), "007fff");
}
