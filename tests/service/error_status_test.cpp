// How the local API answers an operation's failure of each kind.
#include <gtest/gtest.h>

#include "service/reply.hpp"

using namespace velto;

TEST(ErrorStatus, EachKindHasItsStatusAndThePlainTextReply) {
  const std::pair<ErrorKind, int> table[] = {
      {ErrorKind::BadRequest, 400},   {ErrorKind::Refused, 403},      {ErrorKind::NotFound, 404},
      {ErrorKind::LocalFailure, 500}, {ErrorKind::RelayFailure, 502},
  };
  for (const auto& [kind, status] : table) {
    EXPECT_EQ(httpStatusOf(kind), status);
    HttpResponse res;
    writeError(res, AppError{kind, "没有 <备份>"});
    EXPECT_EQ(res.status, status);
    EXPECT_EQ(res.body, "没有 <备份>\n");
    EXPECT_EQ(res.headers.find("Content-Type")->second, "text/plain; charset=utf-8");
    EXPECT_EQ(res.headers.find("X-Content-Type-Options")->second, "nosniff");
  }
}
