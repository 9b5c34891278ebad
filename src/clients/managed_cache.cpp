#include "clients/managed_cache.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "platform/file_stamp.hpp"

namespace velto {
namespace {

// What a client's files said while they had these stamps (and, for the
// remarks, while these variables were in effect).
template <typename T>
struct Answer {
  std::string home;
  std::vector<std::string> paths;
  std::vector<FileStamp> stamps;
  clientEnvironment environment;
  std::optional<T> value;

  bool sameQuestion(const Answer& other) const {
    return home == other.home && paths == other.paths && stamps == other.stamps && environment == other.environment;
  }
};

std::mutex cacheMutex;

template <typename T>
std::map<std::string, Answer<T>>& answers() {  // by client ID
  static std::map<std::string, Answer<T>> byClient;
  return byClient;
}

// One answer of the client, from the cache or from ask. The files are stamped
// before ask reads them: a change during the read gives another stamp next
// time, never a stale answer under the new stamp.
template <typename T, typename Ask>
T cached(const Client& client, Answer<T> question, const Ask& ask) {
  question.stamps = stampsOf(question.paths);
  {
    std::lock_guard lock(cacheMutex);
    const Answer<T>& known = answers<T>()[client.ID];
    if (known.value && known.sameQuestion(question)) return *known.value;
  }
  T answer = ask();
  question.value = answer;
  std::lock_guard lock(cacheMutex);
  answers<T>()[client.ID] = std::move(question);
  return answer;
}

}  // namespace

bool managedCached(const Client& client, const std::string& home, const std::vector<std::string>& paths) {
  return cached<bool>(client, {home, paths, {}, {}, {}}, [&] { return client.Managed(home); });
}

clientRemarks remarksCached(const Client& client, const std::string& home, const clientEnvironment& environment,
                            const std::vector<std::string>& paths) {
  if (!client.Remarks) return {};
  return cached<clientRemarks>(client, {home, paths, {}, environment, {}}, [&] {
    ScopedClientEnvironment scope(environment);
    return client.Remarks(home);
  });
}

}  // namespace velto
