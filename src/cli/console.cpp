#include "cli/console.hpp"

namespace velto {

// Every failure of an operation ends the run with 1; 2 is kept for a command
// line that could not be understood.
int exitCodeOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadRequest:
    case ErrorKind::NotFound:
    case ErrorKind::Refused:
    case ErrorKind::LocalFailure:
    case ErrorKind::RelayFailure: return 1;
  }
  return 1;
}

int Console::failed(const std::string& text, ErrorKind kind) const {
  err << text << std::endl;
  return exitCodeOf(kind);
}

bool Console::printedJSON(const CliArgs& args, const std::string& json) const {
  if (!args.json) return false;
  out << json << std::flush;
  return true;
}

std::string shortTime(const std::string& stamp) {
  if (stamp.size() < 16 || stamp[10] != 'T') return stamp;
  return stamp.substr(0, 10) + " " + stamp.substr(11, 5);
}

}  // namespace velto
