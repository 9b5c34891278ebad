#pragma once
// SHA-256 (FIPS 180-4), for fingerprints that must not give away what they
// were made from, and random bytes from the operating system for their salts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace velto {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view data);
  // The digest of everything updated so far; the object is spent afterwards.
  std::array<uint8_t, 32> finish();

 private:
  void block(const uint8_t* chunk);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes hashed
};

// The digest of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// Lower-case hexadecimal digits of the bytes.
std::string hexOf(std::string_view bytes);

// count bytes (at most 256) from the system's random source.
Result<std::string> randomBytes(size_t count);

}  // namespace velto
