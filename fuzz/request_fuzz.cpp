// libFuzzer target for the request decoders and the relay's catalogue reply.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "request_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velto::fuzz::checkRequest({reinterpret_cast<const char*>(data), size}).empty()) std::abort();
  return 0;
}
