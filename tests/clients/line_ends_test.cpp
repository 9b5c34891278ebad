// A file with CRLF line ends keeps them after a client rewrites it.
#include "clients/line_ends.hpp"

#include <gtest/gtest.h>

#include "clients/client_fixtures.hpp"
#include "platform/files.hpp"
#include "support/temp_home.hpp"

namespace velto {
namespace {

using testing::TempHome;

TEST(LineEnds, TheNewTextTakesTheLineEndsOfTheFileItReplaces) {
  struct Case {
    const char* current;
    const char* built;
    const char* written;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
      {"a\r\nb\n", "x\ny", "x\r\ny"},              // the first line break decides
      {"a\nb\r\n", "x\ny\n", "x\ny\n"},
      {"one line", "x\ny\n", "x\ny\n"},            // no line break to go by
      {"", "x\n", "x\n"},
      {"\n", "x\n", "x\n"},
      {"a\r\n", "kept\r\nnew\n", "kept\r\nnew\r\n"},  // a CR already there is not doubled
  };
  for (const auto& c : cases) EXPECT_EQ(inLineEndsOf(c.current, c.built), c.written) << c.current;
}

TEST(LineEnds, EveryClientOfTheTableKeepsCrlfInTheFilesItRewrites) {
  TempHome t;
  t.write(".claude/settings.json", "{\r\n  \"theme\": \"dark\"\r\n}\r\n");
  t.write(".codex/config.toml", "# mine\r\nmodel = \"x\"\r\n");
  for (const char* id : {"claude-code", "codex"}) {
    auto files = testing::clientByID(id).Build(t.home(), testing::richParams());
    ASSERT_TRUE(files) << files.error().message;
    for (const auto& [path, text] : *files) {
      if (!fileExists(path)) continue;
      EXPECT_NE(text.find("\r\n"), std::string::npos) << path;
      for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        ASSERT_EQ(text[i - 1], '\r') << path << " at " << i;
    }
  }
}

}  // namespace
}  // namespace velto
