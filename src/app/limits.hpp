#pragma once
// The longest address and key that any front end passes on: a key pasted by
// mistake with a whole file around it is refused before the relay sees it.
#include <cstddef>
#include <optional>
#include <string>

#include "app/result.hpp"

namespace velto {

inline constexpr size_t kMaxKeyBytes = 4u << 10;
inline constexpr size_t kMaxBaseBytes = 2u << 10;

// The refusal of a key or an address over its limit, or nothing.
inline std::optional<AppError> overLongBaseOrKey(const std::string& base, const std::string& key) {
  if (key.size() > kMaxKeyBytes) return AppError{ErrorKind::BadRequest, "密钥过长：上限 4 KiB"};
  if (base.size() > kMaxBaseBytes) return AppError{ErrorKind::BadRequest, "地址过长：上限 2 KiB"};
  return std::nullopt;
}

}  // namespace velto
