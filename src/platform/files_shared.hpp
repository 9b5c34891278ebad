#pragma once
// What every system's files_*.cpp shares: the names of a write's temporary
// files and the splitting of paths below a root.
#include <optional>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace velto {

// Every temporary file of a write is named <target>.velto-tmp-<6 letters or digits>.
inline constexpr std::string_view kTempMark = ".velto-tmp-";
inline constexpr size_t kTempSuffixLength = 6;
// The data directory is backups/<client>/<backup>: a few levels are plenty.
inline constexpr int kSweepDepth = 6;

bool isTempName(std::string_view name);

// "/a/b/" -> "/a/b"; "/" stays.
std::string withoutTrailingSlash(std::string path);

// The components of path below root, or nothing when path is not below it.
std::optional<std::vector<std::string>> componentsBelow(const std::string& root, const std::string& path);

// What is at a path, a link at its end not followed.
enum class EntryKind { Missing, Directory, Link, Other };
EntryKind entryKind(const std::string& path);

// Creates dir (its parent must exist); one already there is no error.
Status createDirIfMissing(const std::string& dir, mode_t mode);

// The characters that separate a path's components here ("/", and on Windows also "\").
extern const char* const kPathSeparators;

}  // namespace velto
