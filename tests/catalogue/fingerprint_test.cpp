// Fingerprints of a write: the catalogue's, naming what changed since, and
// the key's, which tells a new key from the old without holding either.
#include <gtest/gtest.h>

#include "catalogue/fingerprint.hpp"
#include "platform/sha256.hpp"

using namespace velto;

namespace {

catalogItem model(const std::string& id, int64_t context = 128000, const std::string& credits = "1") {
  catalogItem item;
  item.ID = id;
  item.ContextLength = context;
  item.Credits = credits;
  return item;
}

}  // namespace

// The fingerprint's lines.
std::vector<std::string> linesOf(const std::string& print) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < print.size();) {
    const size_t end = print.find('\n', start);
    lines.push_back(print.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(CatalogFingerprint, EachModelWithAShortHashOfItsFacts) {
  const std::string text = catalogFingerprint({model("a b"), model("c"), model("d", 128000, "")});
  EXPECT_TRUE(text.ends_with('\n'));
  const auto print = linesOf(text);
  ASSERT_EQ(print.size(), 3u);
  EXPECT_EQ(print[0].substr(8), " a b");
  EXPECT_EQ(print[0].find_first_not_of("0123456789abcdef"), 8u);
  EXPECT_EQ(print[0].substr(0, 8), print[1].substr(0, 8)) << "the id is not among the facts";
  EXPECT_NE(print[1].substr(0, 8), print[2].substr(0, 8));
  // Absent and false are different facts.
  catalogItem absent = model("e"), off = model("e");
  off.SupportsImages = false;
  EXPECT_NE(catalogFingerprint({absent}), catalogFingerprint({off}));
  // Texts are told apart by their length, not by where one ends.
  catalogItem split = model("f"), joined = model("f");
  split.Credits = "1";
  split.LandingRate = "2";
  joined.Credits = "12";
  EXPECT_NE(catalogFingerprint({split}), catalogFingerprint({joined}));
  EXPECT_EQ(linesOf(catalogFingerprint({model("two\nlines")})).size(), 1u);
}

TEST(CatalogFingerprint, NamesAddedRemovedAndChangedModels) {
  const auto before = catalogFingerprint({model("old"), model("same"), model("wider"), model("dearer")});
  const auto now = catalogFingerprint(
      {model("new-1"), model("same"), model("wider", 200000), model("dearer", 128000, "2"), model("new-2"), model("same")});
  const CatalogChanges c = compareCatalogs(before, now);
  EXPECT_EQ(c.added, (std::vector<std::string>{"new-1", "new-2"}));
  EXPECT_EQ(c.removed, std::vector<std::string>{"old"});
  EXPECT_EQ(c.changed, (std::vector<std::string>{"wider", "dearer"}));

  const CatalogChanges none = compareCatalogs(now, now);
  EXPECT_TRUE(none.added.empty() && none.removed.empty() && none.changed.empty());
}

TEST(KeyFingerprint, SaltedAndNeverTheKey) {
  const std::string key = "sk-relay-0123456789abcdef";
  const KeyFingerprint a = fingerprintKey(key), b = fingerprintKey(key);
  EXPECT_EQ(a.Salt.size(), 32u);
  EXPECT_EQ(a.Hash.size(), 64u);
  EXPECT_NE(a.Salt, b.Salt);
  EXPECT_NE(a.Hash, b.Hash) << "the same key gives another hash under another salt";
  EXPECT_NE(a.Hash, sha256Hex(key)) << "not the key's bare hash";
  for (const auto& text : {a.Salt, a.Hash}) EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos);

  EXPECT_TRUE(sameKey(a, key));
  EXPECT_TRUE(sameKey(b, key));
  EXPECT_FALSE(sameKey(a, key + "x"));
  EXPECT_FALSE(sameKey(a, ""));
  EXPECT_FALSE(sameKey({"", a.Hash}, key)) << "no salt, no match";
  EXPECT_FALSE(sameKey({"zz", a.Hash}, key));
}
