#include <gtest/gtest.h>

#include "cli/options.hpp"

using namespace velto;

TEST(Options, ParsesTheUsualForms) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    bool serve;
    long long port;
    bool noBrowser;
  };
  const Case cases[] = {
      {{}, -1, false, 0, false},
      {{"-serve"}, -1, true, 0, false},
      {{"--serve", "-port", "8080"}, -1, true, 8080, false},
      {{"-serve", "-port=9000", "-no-browser"}, -1, true, 9000, true},
      {{"-serve=false", "--no-browser=true"}, -1, false, 0, true},
      {{"-port", "8080"}, -1, false, 8080, false},
      {{"-serve", "rest", "-bogus"}, -1, true, 0, false},  // parsing stops at the first non-option
      {{"--", "-bogus"}, -1, false, 0, false},
      {{"-h"}, 0, false, 0, false},
      {{"--help"}, 0, false, 0, false},
      {{"-bogus"}, 2, false, 0, false},
      {{"-port", "abc"}, 2, false, 0, false},
      {{"-port=1.5"}, 2, false, 0, false},
      {{"-port"}, 2, false, 0, false},
      {{"-serve=maybe"}, 2, false, 0, false},
#ifdef __APPLE__
      {{"-psn_0_1234567", "-serve"}, -1, true, 0, false},  // what Finder adds on older macOS
#endif
  };
  for (const auto& c : cases) {
    auto out = parseOptions(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(out.exitCode, c.exit) << label;
    if (c.exit != -1) continue;
    EXPECT_EQ(out.options.serve, c.serve) << label;
    EXPECT_EQ(out.options.port, c.port) << label;
    EXPECT_EQ(out.options.noBrowser, c.noBrowser) << label;
  }
}

TEST(Options, UsageListsTheThreeHelpTexts) {
  auto help = parseOptions({"-help"});
  for (const char* text : {"网页模式：起本地服务并打开浏览器（缺省是原生窗口）", "网页模式监听端口，缺省随机空闲端口",
                           "网页模式下不自动打开浏览器"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  auto bad = parseOptions({"-port", "x"});
  EXPECT_NE(bad.output.find("x"), std::string::npos);
  EXPECT_NE(bad.output.find(usageText()), std::string::npos);
}

TEST(Options, AKeyGivenAsAnOptionIsNeverEchoed) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-port=sk-secret-123456"},
                                               {"-serve=sk-secret-123456"}, {"-bogus:sk-secret-123456"},
                                               {"-sk-secret-123456"}, {"---sk-secret-123456"}}) {
    auto out = parseOptions(args);
    EXPECT_EQ(out.exitCode, 2) << args[0];
    EXPECT_EQ(out.output.find("sk-secret"), std::string::npos) << out.output;
  }
  EXPECT_NE(parseOptions({"-bogus=1"}).output.find("未定义的选项：-bogus\n"), std::string::npos);
}
