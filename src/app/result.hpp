#pragma once
// What an operation gives back: its result record, or the kind of failure
// that stopped it with the message for the user. Each front end turns the
// kind into its own answer (an HTTP status, an exit status).
#include <expected>
#include <string>
#include <utility>

namespace velto {

enum class ErrorKind {
  BadRequest,    // the request or one of its values is wrong
  NotFound,      // nothing to act on, such as no backup to restore
  Refused,       // an action this program does not take
  LocalFailure,  // a file or the system failed on this machine
  RelayFailure,  // the relay could not be reached or answered with an error
};

struct AppError {
  ErrorKind kind = ErrorKind::LocalFailure;
  std::string message;
};

template <class T>
using AppResult = std::expected<T, AppError>;

inline std::unexpected<AppError> appError(ErrorKind kind, std::string message) {
  return std::unexpected(AppError{kind, std::move(message)});
}

}  // namespace velto
