#pragma once
// The local calendar time, which each system gives in its own way.
#include <ctime>

namespace velto {

std::tm localTime(std::time_t t);
// How far local time is ahead of UTC at t (tm is localTime(t)), in seconds.
long utcOffsetSeconds(std::time_t t, const std::tm& tm);

}  // namespace velto
