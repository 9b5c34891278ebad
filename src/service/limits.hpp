#pragma once
// Size limits of the local API. A request over a limit is refused before
// anything is fetched, saved or written.
#include "app/limits.hpp"
#include "service/http_records.hpp"

#include <cstddef>
#include <string>

namespace velto {

struct applyRequest;

inline constexpr size_t kMaxBodyBytes = 8u << 20;  // the page posts a catalogue of up to 4 MiB
inline constexpr size_t kMaxApplyItems = 64;

inline constexpr const char* kBodyTooLarge = "请求体过大：上限 8 MiB";

// Each writes a 400 reply and returns true when a value is over its limit.
bool refuseLongBaseOrKey(HttpResponse& res, const std::string& base, const std::string& key);
bool refuseOversizedApply(HttpResponse& res, const applyRequest& request);

}  // namespace velto
