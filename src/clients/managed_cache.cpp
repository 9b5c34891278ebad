#include "clients/managed_cache.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "platform/file_stamp.hpp"

namespace velto {
namespace {

// What a client's files said while they had these stamps; each answer is
// worked out on the first question that needs it.
struct Answers {
  std::string home;
  std::vector<std::string> paths;
  std::vector<FileStamp> stamps;
  std::optional<bool> managed;
  std::optional<std::vector<std::string>> warnings;
};

std::mutex cacheMutex;
std::map<std::string, Answers>& answers() {  // by client ID
  static std::map<std::string, Answers> byClient;
  return byClient;
}

// The client's answers for its files as stamped now, emptied when they were
// for other files or other stamps. Called with cacheMutex held.
Answers& answersFor(const Client& client, Answers&& now) {
  Answers& known = answers()[client.ID];
  if (known.home != now.home || known.paths != now.paths || known.stamps != now.stamps) known = std::move(now);
  return known;
}

// One answer of the client, from the cache or from ask. The files are stamped
// before ask reads them: a change during the read gives another stamp next
// time, never a stale answer under the new stamp.
template <typename T>
T cached(const Client& client, const std::string& home, const std::vector<std::string>& paths,
         std::optional<T> Answers::*member, const std::function<T()>& ask) {
  const std::vector<FileStamp> stamps = stampsOf(paths);
  {
    std::lock_guard lock(cacheMutex);
    if (const auto& known = answersFor(client, {home, paths, stamps, {}, {}}).*member) return *known;
  }
  T answer = ask();
  std::lock_guard lock(cacheMutex);
  answersFor(client, {home, paths, stamps, {}, {}}).*member = answer;
  return answer;
}

}  // namespace

bool managedCached(const Client& client, const std::string& home, const std::vector<std::string>& paths) {
  return cached<bool>(client, home, paths, &Answers::managed, [&] { return client.Managed(home); });
}

std::vector<std::string> warningsCached(const Client& client, const std::string& home) {
  if (!client.Warnings) return {};
  return cached<std::vector<std::string>>(client, home, client.Paths(home), &Answers::warnings,
                                          [&] { return client.Warnings(home); });
}

}  // namespace velto
