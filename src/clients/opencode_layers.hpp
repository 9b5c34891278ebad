#pragma once
// The configuration that OpenCode assembles from its layers: the global files,
// then OPENCODE_CONFIG's file, then OPENCODE_CONFIG_DIR's files, then the text
// of OPENCODE_CONFIG_CONTENT, each merged over the ones before (objects member
// by member, everything else replaced). Project files depend on where it is
// started and are left out.
#include <string>
#include <vector>

#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

// The global files in merge order: config.json, opencode.json, opencode.jsonc
// in the OpenCode folder of the XDG config directory.
std::vector<std::string> opencodeGlobalFiles(const std::string& home);

// The merged configuration with the variables in effect.
Json opencodeMerged(const std::string& home);

// The files OpenCode reads, main file first.
std::vector<std::string> opencodeReadPaths(const std::string& home);

// What merging the variable's file, folder or text over the global files does
// to the relay's model, provider, address and key.
remark judgeOpenCodeLayer(const std::string& name, const std::string& home, const std::string& value);

}  // namespace velto
