// Base addresses as the program keeps them, and addresses and words shown
// without the keys they may carry.
#include <gtest/gtest.h>

#include "formats/mask.hpp"
#include "formats/text.hpp"

using namespace velto;

TEST(TrimBase, TakesBlanksSlashesAndALastV1SegmentOff) {
  const std::pair<std::string, std::string> cases[] = {
      {"  https://r.example//  ", "https://r.example"},
      {"https://r.example/v1", "https://r.example"},
      {"https://r.example/v1/", "https://r.example"},
      {"\u3000https://r.example/api/v1//\t", "https://r.example/api"},
      {"https://r.example//v1", "https://r.example"},
      {"https://r.example/v1/v1", "https://r.example/v1"},  // one segment only
      {"https://r.example/v10", "https://r.example/v10"},
      {"https://r.example/api-v1", "https://r.example/api-v1"},
      {"https://v1", "https://v1"},  // a host, not a path
      {"https://v1/", "https://v1"},
      {"r.example/v1", "r.example"},
      {"/v1", ""},
      {"", ""},
  };
  for (const auto& [given, kept] : cases) EXPECT_EQ(trimBase(given), kept) << given;
  EXPECT_EQ(withoutTrailingSlashes("https://r.example/v1/"), "https://r.example/v1");
}

TEST(KeyLikeWords, AreMaskedWhereverTheyStand) {
  for (const char* key : {"sk-abc", "SK_live_0123456789", "velto0123456789abcdefXYZ"}) EXPECT_TRUE(looksLikeKey(key)) << key;
  for (const char* word : {"scna", "claude-sonnet-4-5-20250929", "gpt-5", "https", "api.example.com", "-sk-x", "sk-", ""})
    EXPECT_FALSE(looksLikeKey(word)) << word;
  EXPECT_EQ(maskKeyLikeWords("没有 sk-0123456789abcdef, 也没有 0123456789abcdefghijKL。"),
            "没有 sk-…cdef, 也没有 012…ijKL。");
  EXPECT_EQ(maskKeyLikeWords("gpt-5 and codex"), "gpt-5 and codex");
  EXPECT_EQ(maskKeyLikeWords("sk-…cdef"), "sk-…cdef") << "a masked key is left as it is";
}

TEST(MaskAddress, HidesPasswordsCredentialParametersAndKeys) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://r.example/api", "https://r.example/api"},
      {"https://r.example:8443/api?region=cn", "https://r.example:8443/api?region=cn"},
      {"http://user:hunter2-secret@r.example/v1", "http://user:hun…cret@r.example/v1"},
      {"http://user:pw@r.example", "http://user:…@r.example"},
      {"http://user:sk-0123456789abcdef@r.example", "http://user:sk-…cdef@r.example"},
      {"https://r.example/?token=sk-0123456789abcdef", "https://r.example/?token=sk-…cdef"},
      {"http://sk-0123456789abcdef@r.example", "http://sk-…cdef@r.example"},
      {"https://r.example/?t=short&region=cn", "https://r.example/?t=…&region=cn"},
      {"https://r.example/?region=cn&api_key=k-1234567890#top", "https://r.example/?region=cn&api_key=k-1…7890#top"},
      {"https://r.example/sk-0123456789abcdef/api", "https://r.example/sk-…cdef/api"},
      {"https://r.example/a@b", "https://r.example/a@b"},  // an "@" in the path is no user part
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(maskAddress(given), shown) << given;
}
