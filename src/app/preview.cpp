#include "app/preview.hpp"

#include "clients/locate.hpp"
#include "formats/diff.hpp"
#include "formats/mask.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

// The key being written, and the one the client's files hold now when they
// name another: neither leaves the program in a preview.
std::string masked(std::string text, const Params& p, const std::string& currentKey) {
  text = maskKeyIn(text, p.Key);
  if (!currentKey.empty() && currentKey != p.Key) text = maskKeyIn(text, currentKey);
  return text;
}

}  // namespace

Result<std::vector<previewFile>> previewClient(const Client& client, const Params& p) {
  const std::string home = homeDir();
  auto files = client.Build(home, p);
  if (!files) return std::unexpected(files.error());
  std::string currentKey;
  if (client.Connection)
    if (auto current = client.Connection(home)) currentKey = current->Key;
  std::vector<previewFile> list;
  for (const auto& [path, content] : *files) {
    auto old = readFile(path);
    const bool exists = old.has_value() || fileExists(path);
    const std::string diff =
        unifiedDiff(path, masked(old.value_or(""), p, currentKey), masked(content, p, currentKey), exists);
    list.push_back({path, exists, diff});
  }
  return list;
}

}  // namespace velto
