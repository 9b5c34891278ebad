#pragma once
// Chatbox: config.json in its application-support data directory.
#include <string>
#include <vector>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

// xyz.chatboxapp.app, then xyz.chatboxapp.ce, under the application-support directory.
std::vector<std::string> chatboxDataDirs(const std::string& home);
// The first candidate holding a config.json, else the first existing directory, else the first.
std::string chatboxDataDir(const std::string& home);
Result<FileMap> buildChatbox(const std::string& home, const Params& p);

// One entry of the relay provider's "models" list.
Json chatboxModelEntry(const std::string& model, const Params& p);

}  // namespace velto
