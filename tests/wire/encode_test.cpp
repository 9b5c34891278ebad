// The replies' JSON for the fields the scan's findings add to a write and a check.
#include <gtest/gtest.h>

#include "wire/encode.hpp"

using namespace velto;

namespace {

foundOverride setIn(std::string source, std::optional<int> line) {
  return {.Name = "ANTHROPIC_API_KEY", .Source = std::move(source), .Line = line, .Value = "sk-value-never-shown-0000"};
}

clientWrite written(std::string backup) {
  clientWrite w;
  w.Backup = std::move(backup);
  return w;
}

}  // namespace

TEST(Encode, AWriteCarriesItsFindingsAmongItsFieldsInOrder) {
  clientWrite w = written("20261215-120000");
  w.MadePrivate = {"/h/.claude/settings.json"};
  w.Warning = "记录没能保存";
  w.Overrides = {setIn("~/.bashrc", 3), setIn(kEnvironmentSource, std::nullopt)};
  w.Warnings = {"警告"};
  w.Notes = {"说明"};
  applyResult result;
  result.Writes.emplace("claude-code", w);
  result.Writes.emplace("codex", written("20261215-120001"));
  result.Writes.emplace("pi", std::unexpected(Error{"坏了"}));
  EXPECT_EQ(encodeReply(result),
            R"({"claude-code":{"backup":"20261215-120000","madePrivate":["/h/.claude/settings.json"],"notes":["说明"],)"
            R"("ok":true,"overrides":[{"line":3,"name":"ANTHROPIC_API_KEY","source":"~/.bashrc"},)"
            R"({"line":null,"name":"ANTHROPIC_API_KEY","source":"环境变量"}],"warning":"记录没能保存","warnings":["警告"]},)"
            R"("codex":{"backup":"20261215-120001","ok":true},"pi":{"error":"坏了","ok":false}})"
            "\n");
}

TEST(Encode, ACheckCarriesItsNotesAfterItsWarningsEvenWhenEmpty) {
  checkResult c{"pi", "openai-chat", "http://r", "m", "…", 200, 5, "", true, {"警告"}, {"说明"}};
  EXPECT_TRUE(encodeReply(c).ends_with(R"("ok":true,"warnings":["警告"],"notes":["说明"]})"
                                       "\n"))
      << encodeReply(c);
  c.Warnings.clear();
  c.Notes.clear();
  EXPECT_TRUE(encodeReply(c).ends_with(R"("warnings":[],"notes":[]})"
                                       "\n"))
      << encodeReply(c);
}
