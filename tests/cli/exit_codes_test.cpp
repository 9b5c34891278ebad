// The exit status of a run that an operation's failure ended.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/console.hpp"

using namespace velto;

TEST(ExitCodes, EveryKindOfFailureEndsTheRunWithOne) {
  // 2 belongs to a command line that could not be understood, never to an operation.
  for (ErrorKind kind : {ErrorKind::BadRequest, ErrorKind::NotFound, ErrorKind::Refused, ErrorKind::LocalFailure,
                         ErrorKind::RelayFailure}) {
    EXPECT_EQ(exitCodeOf(kind), 1) << static_cast<int>(kind);
    std::ostringstream out, err;
    const Console console{out, err, Painter{}};
    EXPECT_EQ(console.failed("失败", kind), 1);
    EXPECT_EQ(err.str(), "失败\n");
    EXPECT_EQ(out.str(), "");
  }
}
