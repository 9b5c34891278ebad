#include "cli/console.hpp"

namespace velto {

int Console::failed(const std::string& text) const {
  err << text << std::endl;
  return 1;
}

bool Console::printedJSON(const CliArgs& args, const AppReply& reply) const {
  if (!args.json || !reply.ok()) return false;
  out << reply.body << std::flush;
  return true;
}

std::string textOf(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string shortTime(const std::string& stamp) {
  if (stamp.size() < 16 || stamp[10] != 'T') return stamp;
  return stamp.substr(0, 10) + " " + stamp.substr(11, 5);
}

}  // namespace velto
