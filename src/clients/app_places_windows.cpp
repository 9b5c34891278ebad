#include <map>

#include "clients/app_places.hpp"
#include "clients/locate.hpp"
#include "platform/files.hpp"

namespace velto {

namespace {

enum class Base { Home, LocalAppData, Programs, Package };

// A place below a base; for Base::Package, the package family whose
// containers count.
struct Place {
  Base base;
  std::string_view relative;
};

// Per-user installs: electron-builder's default is %LOCALAPPDATA%\Programs\<name>;
// the classic Claude installer uses %LOCALAPPDATA%\AnthropicClaude.
const std::map<std::string_view, std::vector<Place>>& placeTable() {
  static const std::map<std::string_view, std::vector<Place>> table = {
      {"claude-code", {{Base::Home, ".local/bin/claude.exe"}}},
      {"claude-desktop", {{Base::Package, "Claude"}, {Base::LocalAppData, "AnthropicClaude/claude.exe"}}},
      {"codex", {{Base::Programs, "OpenAI/Codex/bin/codex.exe"}, {Base::Package, "OpenAI.Codex"}}},
      {"zcode", {{Base::Programs, "ZCode"}}},
      {"workbuddy", {{Base::Programs, "WorkBuddy/WorkBuddy.exe"}}},
      {"kimi", {{Base::Programs, "Kimi"}, {Base::Home, ".kimi-code/bin/kimi.exe"}}},
      {"grok", {{Base::Programs, "Grok"}, {Base::Home, ".grok/bin/grok.exe"}}},
      {"antigravity", {{Base::Programs, "Antigravity"}}},
      {"minimax-code", {{Base::Home, ".minimax-code/mcode.cmd"}}},
      {"chatbox", {{Base::Programs, "Chatbox/Chatbox.exe"}}},
  };
  return table;
}

}  // namespace

std::vector<std::string> installedAppPlaces(std::string_view clientID, const std::string& home) {
  auto row = placeTable().find(clientID);
  if (row == placeTable().end()) return {};
  const std::string local = localAppDataDir(home);
  std::vector<std::string> places;
  for (const Place& place : row->second) {
    const std::string relative(place.relative);
    switch (place.base) {
      case Base::Home: places.push_back(joinPath(home, relative)); break;
      case Base::LocalAppData: places.push_back(joinPath(local, relative)); break;
      case Base::Programs: places.push_back(joinPath(joinPath(local, "Programs"), relative)); break;
      case Base::Package:
        for (std::string& dir : appPackageDirs(home, relative)) places.push_back(std::move(dir));
        break;
    }
  }
  return places;
}

}  // namespace velto
