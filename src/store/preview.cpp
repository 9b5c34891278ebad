#include "store/preview.hpp"

#include "clients/locate.hpp"
#include "formats/diff.hpp"
#include "formats/mask.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

// The key being written, and the one the client's files hold now when they
// name another: neither leaves the service in a preview.
std::string masked(std::string text, const Params& p, const std::string& currentKey) {
  text = maskKeyIn(text, p.Key);
  if (!currentKey.empty() && currentKey != p.Key) text = maskKeyIn(text, currentKey);
  return text;
}

}  // namespace

OrderedJson previewClient(const Client& client, const Params& p) {
  const std::string home = homeDir();
  OrderedJson result = OrderedJson::object();
  auto files = client.Build(home, p);
  if (!files) {
    result["error"] = files.error().message;
    result["ok"] = false;
    return result;
  }
  std::string currentKey;
  if (client.Connection)
    if (auto current = client.Connection(home)) currentKey = current->Key;
  OrderedJson list = OrderedJson::array();
  for (const auto& [path, content] : *files) {
    auto old = readFile(path);
    const bool exists = old.has_value() || fileExists(path);
    OrderedJson file = OrderedJson::object();
    file["diff"] = unifiedDiff(path, masked(old.value_or(""), p, currentKey), masked(content, p, currentKey), exists);
    file["exists"] = exists;
    file["path"] = path;
    list.push_back(std::move(file));
  }
  result["dryRun"] = true;
  result["files"] = std::move(list);
  result["ok"] = true;
  return result;
}

}  // namespace velto
