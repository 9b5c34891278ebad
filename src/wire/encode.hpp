#pragma once
// The operations' results as the local API's JSON replies: one compact line
// ending in "\n". The command line's --json prints the same text.
#include <map>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "app/result.hpp"

namespace velto {

std::string encodeReply(const std::vector<scanRow>& rows);
std::string encodeReply(const modelsResult& models);
std::string encodeReply(const applyResult& result);
std::string encodeReply(const syncResult& result);
std::string encodeReply(const checkResult& check);
std::string encodeReply(const restoreResult& restored);
std::string encodeReply(const std::vector<backupMeta>& backups);
std::string encodeReply(const localSettings& settings);
std::string encodeReply(const std::vector<backupFileDiff>& diffs);
std::string encodeReply(const settingsSaved& saved);
std::string encodeReply(const detachResult& detached);
// Several clients' detaches by client id, as the command line prints them.
std::string encodeReply(const std::map<std::string, AppResult<detachResult>>& detached);

}  // namespace velto
