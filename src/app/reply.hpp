#pragma once
// What one operation of the application answers: the HTTP status and the exact
// reply body, shared by the local API and the command line.
#include <string>

#include "formats/json.hpp"

namespace velto {

struct AppReply {
  int status = 200;
  bool isJSON = true;
  std::string body;  // one compact JSON line, or the plain-text message; each ends in "\n"

  bool ok() const { return status == 200; }
  std::string message() const;  // the body without its final line feed
};

AppReply jsonReply(const OrderedJson& value);
AppReply errorReply(int status, const std::string& message);

}  // namespace velto
