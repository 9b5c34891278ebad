#pragma once
#include <ctime>
#include <optional>
#include <string>

namespace velto {

// RFC 3339 local time with whole seconds and a numeric offset ("Z" for UTC).
std::string rfc3339Local(std::time_t t);
// Local time as YYYYMMDD-HHMMSS.
std::string backupStamp(std::time_t t);
std::time_t nowSeconds();
// The time a backupStamp names; nothing for a text of another shape.
std::optional<std::time_t> parseBackupStamp(const std::string& stamp);

}  // namespace velto
