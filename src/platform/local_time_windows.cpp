#include "platform/local_time.hpp"

namespace velto {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

// The local time read as if it were UTC, less the time itself.
long utcOffsetSeconds(std::time_t t, const std::tm& tm) {
  std::tm copy = tm;
  return static_cast<long>(_mkgmtime(&copy) - t);
}

}  // namespace velto
