#pragma once
// Home directories, location overrides, detection and JSON reading shared by the client files.
#include <optional>
#include <string>
#include <vector>

#include "formats/json.hpp"
#include "platform/error.hpp"

namespace velto {

std::string homeDir();
std::string envPath(const char* name);
std::string appSupportDir(const std::string& home);
std::string configDir(const std::string& home);
std::vector<std::string> lookPath(const std::vector<std::string>& names);
std::vector<std::string> exists(const std::vector<std::string>& paths);
std::vector<std::string> bundleEvidence(const std::string& clientID);
std::optional<Json> readJSON(const std::string& path);
std::optional<Json> jsonPointer(const Json& value, const std::string& pointer);
bool managedByBaseOrProvider(const std::string& path, const std::vector<std::string>& pointers);
Status writeDirFor(const std::string& filePath);

// Concatenates evidence lists in order (Detect's usual shape).
std::vector<std::string> concatPaths(std::initializer_list<std::vector<std::string>> parts);

}  // namespace velto
