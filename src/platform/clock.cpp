#include "platform/clock.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/local_time.hpp"

namespace velto {

std::time_t nowSeconds() { return std::time(nullptr); }

std::string rfc3339Local(std::time_t t) {
  const std::tm tm = localTime(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long off = utcOffsetSeconds(t, tm);
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  off = std::labs(off) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 60, off % 60);
  return out + buf;
}

std::string backupStamp(std::time_t t) {
  const std::tm tm = localTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::optional<std::time_t> parseBackupStamp(const std::string& stamp) {
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  for (size_t i = 0; i < stamp.size(); ++i)
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return std::nullopt;
  auto num = [&](size_t at, size_t n) { return std::atoi(stamp.substr(at, n).c_str()); };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(9, 2);
  tm.tm_min = num(11, 2);
  tm.tm_sec = num(13, 2);
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == -1) return std::nullopt;
  return t;
}

}  // namespace velto
