#include "platform/local_time.hpp"

namespace velto {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

long utcOffsetSeconds(std::time_t, const std::tm& tm) { return tm.tm_gmtoff; }

}  // namespace velto
