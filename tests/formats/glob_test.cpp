// Shell-style patterns as fnmatch reads them with FNM_PATHNAME | FNM_CASEFOLD.
#include "formats/glob.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(GlobMatch, MatchesLikeFnmatchWithPathnameAndCaseFold) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"claude-*", "claude-sonnet-4", true},
      {"CLAUDE-*", "claude-sonnet-4", true},
      {"*", "", true},
      {"*", "a/b", false},           // "*" stops at "/"
      {"anthropic/*", "anthropic/claude", true},
      {"*/claude", "anthropic/claude", true},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},         // so does "?"
      {"a?c", "ac", false},
      {"gpt-[45]*", "gpt-4o", true},
      {"gpt-[45]*", "gpt-3.5", false},
      {"gpt-[!3]*", "gpt-4o", true},
      {"gpt-[^4]*", "gpt-4o", false},
      {"m[a-c]x", "mBx", true},
      {"a[/]b", "a/b", false},       // a set never matches "/"
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"a[b", "a[b", true},          // an unclosed "[" is itself
      {"[]]x", "]x", true},
      {"**x", "abx", true},
      {"*x*", "abc", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(globMatch(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace velto
