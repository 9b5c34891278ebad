#pragma once
// The system's failures in the user's words: every errno that can reach the
// page or the console becomes a short Chinese reason, and a failed file
// operation a sentence naming the file.
#include <string>

#include "platform/error.hpp"

namespace velto {

// What a failed operation was doing to its file, for the sentence's verb and
// for reading ENOENT: a missing file for a read, a missing directory for a write.
enum class FileAction { Read, Write, Sync, MakeDir, Remove, List };

// "没有权限", "磁盘已满", …; an errno without its own words keeps the
// system's text inside a Chinese sentence.
std::string systemReason(int err, FileAction action = FileAction::Read);
// "无法写入 <path>：目录不存在" and the like.
std::string fileFailureText(FileAction action, const std::string& path, int err);
// The same sentence with a reason already in words.
std::string fileFailureText(FileAction action, const std::string& path, const std::string& reason);
std::unexpected<Error> fileFailure(FileAction action, const std::string& path, int err);

}  // namespace velto
