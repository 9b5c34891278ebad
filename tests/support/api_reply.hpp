#pragma once
// Checks on the local API's replies, shared by the service tests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace velto::testing {

// A plain-text refusal: the status and the message with its one line feed.
inline void expectError(const httplib::Result& r, int status, const std::string& message) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, status);
  EXPECT_EQ(r->body, message + "\n");
}

}  // namespace velto::testing
