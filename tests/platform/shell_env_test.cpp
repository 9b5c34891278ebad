#include "platform/shell_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velto;

namespace {

struct lineCase {
  const char* text;
  shellDialect dialect;
  bool found;  // whether X is reported as set
};

std::vector<std::string> names(std::string_view text, shellDialect d) {
  std::vector<std::string> out;
  for (const auto& s : shellSettings(text, d)) out.push_back(s.Name);
  return out;
}

// Each finding as "NAME@line".
std::vector<std::string> placed(std::string_view text, shellDialect d) {
  std::vector<std::string> out;
  for (const auto& s : shellSettings(text, d)) out.push_back(s.Name + "@" + std::to_string(s.Line));
  return out;
}

}  // namespace

TEST(ShellSettings, StartUpLinesSetTheVariableOrNot) {
  const auto sh = shellDialect::posix, fish = shellDialect::fish;
  const lineCase cases[] = {
      {"export X=1", sh, true},
      {"X=1", sh, true},
      {"X=\"a b; c\"", sh, true},
      {"export X", sh, true},
      {"export -- X=1", sh, true},
      {"declare -x X=/tmp/x", sh, true},
      {"typeset -gx X", sh, true},
      {"typeset -x X=1", sh, true},
      {"    export X=\"$HOME/.x\"", sh, true},
      {"\texport X=${HOME:-/} # moved", sh, true},
      {"export X=$(printf '%s;%s' a b)", sh, true},
      {"[ -d ~/x ] && export X=~/x", sh, true},
      {"if true; then export X=1; fi", sh, true},
      {"# export X=1", sh, false},
      {"  #X=1", sh, false},
      {"X=1 cmd --flag", sh, false},
      {"X=1 Y=2 cmd", sh, false},
      {"unset X", sh, false},
      {"export -n X", sh, false},
      {"declare -p X", sh, false},
      {"typeset X", sh, false},
      {"echo X=1", sh, false},
      {"export XY=1", sh, false},
      {"XY=1", sh, false},
      {"export 'X'Y=1", sh, false},
      {"alias X=1", sh, false},
      {"f() { export X=1; }", sh, false},
      {"f(){ export X=1; }", sh, false},
      {"function f { export X=1; }", sh, false},
      {"set -gx X v", fish, true},
      {"set -x X v", fish, true},
      {"set -Ux X v", fish, true},
      {"set --global --export X v", fish, true},
      {"  set -gx X \"a b\"", fish, true},
      {"export X=1", fish, true},
      {"if status is-interactive; set -gx X v; end", fish, true},
      {"set -g X v", fish, false},
      {"set X v", fish, false},
      {"set -e X", fish, false},
      {"set -q X; and echo", fish, false},
      {"# set -gx X v", fish, false},
      {"set -gx XY v", fish, false},
      {"function f; set -gx X v; end", fish, false},
  };
  for (const auto& c : cases) {
    const auto got = names(c.text, c.dialect);
    EXPECT_EQ(std::ranges::count(got, "X"), c.found ? 1 : 0) << c.text;
  }
}

TEST(ShellSettings, FunctionBodiesOverSeveralLinesHideWhatTheySet) {
  const std::string sh =
      "A=1\n"
      "work() {\n"
      "  export B=1\n"
      "  if true; then\n"
      "    export C=1\n"
      "  fi\n"
      "}\n"
      "function other\n"
      "{\n"
      "  D=1\n"
      "}\n"
      "{ export E=1; }\n"
      "export F=\"${G}\"\n";
  EXPECT_EQ(placed(sh, shellDialect::posix), (std::vector<std::string>{"A@1", "E@12", "F@13"}));

  const std::string fish =
      "function work\n"
      "  if true\n"
      "    set -gx A 1\n"
      "  end\n"
      "end\n"
      "if status is-login\n"
      "  set -gx B 1\n"
      "end\n";
  EXPECT_EQ(placed(fish, shellDialect::fish), std::vector<std::string>{"B@7"});
}

TEST(ShellSettings, SeveralOnOneLineAndTheDialectByFileName) {
  EXPECT_EQ(names("export A=1 B C=3; D=4", shellDialect::posix), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(shellDialectOf("/h/.config/fish/config.fish"), shellDialect::fish);
  EXPECT_EQ(shellDialectOf("/h/.zshrc"), shellDialect::posix);
}

TEST(ShellSettings, ValuesAsAssignedOrCarriedOverToALaterExport) {
  struct Case {
    const char* text;
    shellDialect dialect;
    std::optional<std::string> value;  // of the last setting of X
  } cases[] = {
      {"export X=\"$HOME/a b\"", shellDialect::posix, "$HOME/a b"},
      {"X='sk-1;2'", shellDialect::posix, "sk-1;2"},
      {"X=/a\nexport X", shellDialect::posix, "/a"},
      {"export X", shellDialect::posix, std::nullopt},
      {"X+=/more", shellDialect::posix, std::nullopt},
      {"declare -x X=1", shellDialect::posix, "1"},
      {"set -gx X ~/a", shellDialect::fish, "~/a"},
  };
  for (const auto& c : cases) {
    const auto settings = shellSettings(c.text, c.dialect);
    ASSERT_FALSE(settings.empty()) << c.text;
    EXPECT_EQ(settings.back().Value, c.value) << c.text;
  }
}
