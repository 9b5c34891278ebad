#pragma once
// File-system primitives shared by the store and the client writers.
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/error.hpp"

namespace velto {

// Whole-file read; the error names the file and the system's reason.
Result<std::string> readFile(const std::string& path);
// As readFile, but a symbolic link at path is refused instead of followed.
Result<std::string> readFileNoFollow(const std::string& path);
bool fileExists(const std::string& path);  // stat() succeeds (links followed)
bool isDirectory(const std::string& path);
// Nothing is there (or a parent is not a directory): a file that does not exist yet.
bool pathMissing(const std::string& path);

// Creates dir itself (its parent must exist): true when this call made it,
// false when something is already there.
Result<bool> makeNewDir(const std::string& dir, mode_t mode);
// Creates the directory and all missing ancestors with the given mode.
Status makeDirs(const std::string& dir, mode_t mode);
// As makeDirs for root; below root every existing component must be a real
// directory (a symbolic link there is refused, never followed).
Status makeDirsBelow(const std::string& root, const std::string& dir, mode_t mode);
// The first component of path below root (root itself excluded) that is a
// symbolic link, if any.
std::optional<std::string> linkBelow(const std::string& root, const std::string& path);

// The directories whose new entries a group of writes still has to make
// durable. A write given one leaves its directory here instead of syncing it,
// so that several writes into one directory share one sync; nothing that
// depends on those writes surviving a power loss may happen before syncAll.
class DirSyncs {
 public:
  // dir is synced by syncAll; shown is the path named when that fails.
  void add(const std::string& dir, const std::string& shown);
  // Syncs every directory once, in the order added; all are tried and the
  // first failure is reported. The list is empty afterwards.
  Status syncAll();

 private:
  std::vector<std::pair<std::string, std::string>> dirs_;
};

// Called by an atomic write with its final target right before the rename
// that replaces it; when it fails, nothing is replaced and its error is the
// write's.
using BeforeRename = std::function<Status(const std::string& target)>;

// Replaces the file's content without ever leaving it half written: the data
// goes to a temporary file beside the final target (symbolic links resolved,
// so a linked dotfile stays a link) and is renamed over it, and the directory
// is synced so that the rename survives a power loss. An existing file keeps
// its mode; a new one gets newMode. A link whose target belongs to another
// user is refused (see refuseForeignLink). Temporary files that an earlier,
// interrupted write left beside the target are removed first.
// With deferred, the directory is left to it instead of being synced here.
Status writeFileAtomic(const std::string& path, const std::string& data, mode_t newMode,
                       DirSyncs* deferred = nullptr, const BeforeRename& check = {});
// As writeFileAtomic, but the file gets exactly mode, new or not.
Status writeFileWithMode(const std::string& path, const std::string& data, mode_t mode, DirSyncs* deferred = nullptr);
// Gives the file at path (links followed) exactly these permission bits.
Status setFileMode(const std::string& path, mode_t mode);
// The permission bits of the regular file at path (links followed), if there is one.
std::optional<mode_t> fileModeOf(const std::string& path);
// As writeFileAtomic, for content that holds a secret: an existing file that
// group or others may read or write is replaced by an owner-only one (0600).
// True when the mode was tightened so.
Result<bool> writeSecretFile(const std::string& path, const std::string& data, mode_t newMode,
                             DirSyncs* deferred = nullptr, const BeforeRename& check = {});
// As writeFileAtomic, but path itself is written: a symbolic link there is
// refused instead of followed.
Status writeFileNoFollow(const std::string& path, const std::string& data, mode_t newMode,
                         DirSyncs* deferred = nullptr);

// Where a write to path lands: the final target of its symbolic links (path
// itself when it is none).
std::string finalTarget(const std::string& path);
// Refuses a path that is a symbolic link whose final target (or, when that
// does not exist yet, the directory it would be created in) belongs to
// another user than the link itself.
Status refuseForeignLink(const std::string& path);

// Removes the temporary files of interrupted writes anywhere below dir (links
// are not followed). Only our own name pattern, only regular files owned by
// the user running the program, and never one that a write still holds.
void removeLeftoverTemps(const std::string& dir);

Status removeFile(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);  // entry names, unsorted
std::string joinPath(const std::string& a, const std::string& b);
// "/x" here; on Windows "C:/x", "C:\x" or a network path "//server/share".
bool isAbsolutePath(std::string_view path);
// The form in which two names of one file compare equal: the path itself here;
// on Windows with "/" for "\\", single separators and ASCII letters in lower
// case, as the file system does not tell them apart.
std::string comparablePath(std::string_view path);
std::string parentDir(const std::string& path);
std::string baseName(const std::string& path);

}  // namespace velto
