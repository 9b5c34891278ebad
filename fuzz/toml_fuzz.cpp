// libFuzzer target for the TOML line editor behind its validity guard.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toml_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velto::fuzz::checkTOML({reinterpret_cast<const char*>(data), size}).empty()) std::abort();
  return 0;
}
