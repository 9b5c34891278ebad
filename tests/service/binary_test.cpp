// The built program, run as a user runs it.
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/program.hpp"

using namespace velto::testing;

TEST(Binary, HelpAndBadOptions) {
  auto help = runToEnd({VELTO_BINARY, "-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("网页模式监听端口，缺省随机空闲端口"), std::string::npos);

  for (std::vector<std::string> args : {std::vector<std::string>{"-nope"}, {"-serve", "-port", "eighty"}}) {
    args.insert(args.begin(), VELTO_BINARY);
    auto bad = runToEnd(args);
    EXPECT_EQ(bad.exitCode, 2) << args[1];
    EXPECT_NE(bad.err.find("网页模式下不自动打开浏览器"), std::string::npos);
    EXPECT_TRUE(bad.out.empty());
  }
}

TEST(Binary, ServeModePrintsThreeLinesAndServesThePage) {
  Running app({VELTO_BINARY, "-serve", "-no-browser", "-port", "0"});
  EXPECT_EQ(app.readLine(), "velto-onboard // 中转站接入导入器（网页模式）");
  const std::string addressLine = app.readLine();
  ASSERT_TRUE(addressLine.starts_with("界面地址： http://127.0.0.1:")) << addressLine;
  EXPECT_EQ(app.readLine(), "保持本窗口开启；用完直接关窗口或 Ctrl+C 退出。");
  const std::string address = addressLine.substr(std::string("界面地址： ").size());
  const int port = std::stoi(address.substr(std::string("http://127.0.0.1:").size()));
  EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(port) + "/");
  httplib::Client c("127.0.0.1", port);
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  // A second instance on the same port cannot listen.
  auto clash = runToEnd({VELTO_BINARY, "-serve", "-no-browser", "-port", std::to_string(port)});
  EXPECT_EQ(clash.exitCode, 1);
  EXPECT_EQ(clash.err, "起服务失败： 无法在 127.0.0.1:" + std::to_string(port) + " 上监听：端口已被占用\n");
  EXPECT_TRUE(clash.out.empty());
}
