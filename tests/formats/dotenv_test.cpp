#include "formats/dotenv.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

struct EnvCase {
  const char* name;
  const char* before;
  const char* after;
};

TEST(EnvWithKV, ReplacesTheVariableAndKeepsEveryOtherLine) {
  const EnvCase cases[] = {
      {"empty text", "", "K=v\n"},
      {"trailing blank lines dropped", "A=1\n\n  \n\n", "A=1\nK=v\n"},
      {"variable twice", "K=old\nA=1\n  K=older\n", "A=1\nK=v\n"},
      {"comments and order kept", "# keys\nB=2\nK=x\nA=1", "# keys\nB=2\nA=1\nK=v\n"},
      {"spaced or exported lines are not the variable", "K =1\nexport K=2\nKEY=3\n", "K =1\nexport K=2\nKEY=3\nK=v\n"},
      {"carriage returns kept on other lines", "A=1\r\nK=2\r\n", "A=1\r\nK=v\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(envWithKV(c.before, "K", "v"), c.after) << c.name;
}

TEST(EnvWithKV, WritesTheValueVerbatim) {
  EXPECT_EQ(envWithKV("", "K", "a b#\"c\" $x"), "K=a b#\"c\" $x\n");
}

}  // namespace
}  // namespace velto
