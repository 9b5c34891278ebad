#include "platform/http_client.hpp"

#include <cstdio>

namespace velto {

std::string secondsText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f 秒", static_cast<double>(ms) / 1000.0);
  return text;
}

std::string noAnswerText(std::chrono::milliseconds limit) { return secondsText(limit) + "内没有回应"; }

}  // namespace velto
