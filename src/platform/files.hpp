#pragma once
// File-system primitives shared by the store and the client writers.
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/error.hpp"

namespace velto {

// Whole-file read; the error names the system's reason (errno text).
Result<std::string> readFile(const std::string& path);
bool fileExists(const std::string& path);  // stat() succeeds (links followed)
bool isDirectory(const std::string& path);
// Nothing is there (or a parent is not a directory): a file that does not exist yet.
bool pathMissing(const std::string& path);

// Creates the directory and all missing ancestors with the given mode.
Status makeDirs(const std::string& dir, mode_t mode);

// Replaces the file's content without ever leaving it half written: the data
// goes to a temporary file beside the final target (symbolic links resolved,
// so a linked dotfile stays a link) and is renamed over it. An existing file
// keeps its mode; a new one gets newMode.
Status writeFileAtomic(const std::string& path, const std::string& data, mode_t newMode);

Status removeFile(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);  // entry names, unsorted
std::string joinPath(const std::string& a, const std::string& b);
std::string parentDir(const std::string& path);
std::string baseName(const std::string& path);
std::string errnoText(int err);

}  // namespace velto
