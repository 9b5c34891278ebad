#pragma once
#include <ctime>
#include <string>

namespace velto {

// RFC 3339 local time with whole seconds and a numeric offset ("Z" for UTC).
std::string rfc3339Local(std::time_t t);
// Local time as YYYYMMDD-HHMMSS.
std::string backupStamp(std::time_t t);
std::time_t nowSeconds();

}  // namespace velto
