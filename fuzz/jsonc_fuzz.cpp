// libFuzzer target for the JSONC comment walker and the JSON reader and writer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jsonc_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velto::fuzz::checkJSONC({reinterpret_cast<const char*>(data), size}).empty()) std::abort();
  return 0;
}
