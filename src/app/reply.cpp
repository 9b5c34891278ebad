#include "app/reply.hpp"

namespace velto {

std::string AppReply::message() const {
  return body.ends_with('\n') ? body.substr(0, body.size() - 1) : body;
}

AppReply jsonReply(const OrderedJson& value) {
  auto text = encodeJSON(value, -1);
  return {200, true, text ? *text + "\n" : std::string()};
}

AppReply errorReply(int status, const std::string& message) { return {status, false, message + "\n"}; }

}  // namespace velto
