#pragma once
// Failures travel as values: every operation that can fail returns Result<T>
// (or Status) whose error carries the user-facing Chinese message.
#include <expected>
#include <string>
#include <utility>

namespace velto {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// "<prefix>：<cause>" — the way a message carries the error it wraps.
inline std::unexpected<Error> wrapError(const std::string& prefix, const Error& cause) {
  return fail(prefix + "：" + cause.message);
}

}  // namespace velto
