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

// A detach that cannot give the original bytes back (the user edited the file
// since) writes it out again, in its line ends too.
TEST(LineEnds, ADetachAfterAnEditKeepsCrlf) {
  TempHome t;
  const std::string original = "{\r\n  \"theme\": \"dark\"\r\n}\r\n";
  const std::string settings = t.write(".claude/settings.json", original);
  const Client claude = testing::clientByID("claude-code");
  auto files = claude.Build(t.home(), testing::richParams());
  ASSERT_TRUE(files) << files.error().message;
  std::string edited = files->at(settings);
  edited.insert(edited.find('{') + 1, "\r\n  \"added\": true,");
  t.write(".claude/settings.json", edited);

  auto plan = claude.Detach(t.home(), {{settings, original}});
  ASSERT_TRUE(plan) << plan.error().message;
  const std::string& text = plan->files.at(settings);
  EXPECT_NE(text.find("\"added\": true"), std::string::npos) << text;
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    ASSERT_EQ(text[i - 1], '\r') << "at " << i << " in\n" << text;
}

}  // namespace
}  // namespace velto
