#include "clients/managed_cache.hpp"

#include <map>
#include <mutex>

#include "platform/file_stamp.hpp"

namespace velto {
namespace {

struct Answer {
  std::string home;
  std::vector<std::string> paths;
  std::vector<FileStamp> stamps;
  bool managed = false;
};

std::mutex cacheMutex;
std::map<std::string, Answer>& answers() {  // by client ID
  static std::map<std::string, Answer> byClient;
  return byClient;
}

}  // namespace

bool managedCached(const Client& client, const std::string& home, const std::vector<std::string>& paths) {
  // Stamped before the files are read: a change during the read gives another
  // stamp next time, never a stale answer under the new stamp.
  Answer now{home, paths, stampsOf(paths), false};
  {
    std::lock_guard lock(cacheMutex);
    auto it = answers().find(client.ID);
    if (it != answers().end() && it->second.home == now.home && it->second.paths == now.paths &&
        it->second.stamps == now.stamps)
      return it->second.managed;
  }
  const bool managed = client.Managed(home);
  now.managed = managed;
  std::lock_guard lock(cacheMutex);
  answers()[client.ID] = std::move(now);
  return managed;
}

}  // namespace velto
