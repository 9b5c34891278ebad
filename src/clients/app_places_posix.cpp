#include <map>

#include "clients/app_places.hpp"

namespace velto {

std::vector<std::string> installedAppPlaces(std::string_view clientID, const std::string&) {
  static const std::map<std::string_view, std::string> bundles = {
      {"claude-desktop", "/Applications/Claude.app"}, {"zcode", "/Applications/ZCode.app"},
      {"workbuddy", "/Applications/WorkBuddy.app"},   {"antigravity", "/Applications/Antigravity.app"},
      {"kimi", "/Applications/Kimi.app"},             {"grok", "/Applications/Grok.app"},
  };
  auto it = bundles.find(clientID);
  if (it == bundles.end()) return {};
  return {it->second};
}

}  // namespace velto
