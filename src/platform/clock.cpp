#include "platform/clock.hpp"

#include <cstdio>
#include <cstdlib>

namespace velto {

std::time_t nowSeconds() { return std::time(nullptr); }

std::string rfc3339Local(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  off = std::labs(off) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 60, off % 60);
  return out + buf;
}

std::string backupStamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace velto
