#include "app/preview.hpp"

#include <optional>

#include "app/operations.hpp"
#include "clients/locate.hpp"
#include "formats/diff.hpp"
#include "formats/mask.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

// The key being written, and the one the client's files hold now when they
// name another: neither leaves the program in a preview. Two keys that mask
// alike (short ones, or the same ends) still show as a change.
std::string masked(std::string text, const Params& p, const std::string& currentKey) {
  text = maskKeyIn(text, p.Key);
  if (currentKey.empty() || currentKey == p.Key) return text;
  std::string mask = maskKey(currentKey);
  if (mask == maskKey(p.Key)) mask += "（旧密钥）";
  return maskKeyIn(text, currentKey, mask);
}

std::string_view withoutFinalLineFeeds(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

bool unchanged(const std::string& old, const std::string& content, Differences shown) {
  if (shown == Differences::IgnoreFinalLineFeeds) return withoutFinalLineFeeds(old) == withoutFinalLineFeeds(content);
  return old == content;
}

}  // namespace

std::vector<std::string> knownKeys(const Client& client) {
  std::vector<std::string> keys{rememberedSettings().Key};
  if (client.Connection)
    if (auto current = client.Connection(homeDir())) keys.push_back(current->Key);
  return keys;
}

// Each known key is held by a stand-in while the key-like words are masked,
// so that its mask ("sk-…abcd") is not taken for a key of its own and masked
// again.
std::string maskKnownKeys(std::string text, const std::vector<std::string>& keys) {
  std::vector<std::string> standIns;
  for (const auto& key : keys) {
    if (key.empty()) continue;
    standIns.push_back("\x01" + std::to_string(standIns.size()) + "\x01");
    text = maskKeyIn(text, key, standIns.back());
  }
  text = maskKeyLikeWords(text);
  size_t i = 0;
  for (const auto& key : keys)
    if (!key.empty()) text = maskKeyIn(text, standIns[i++], maskKey(key));
  return text;
}

Result<std::vector<previewFile>> previewClient(const Client& client, const Params& p, Differences shown,
                                               std::optional<std::string> keyInFiles) {
  const std::string home = homeDir();
  auto files = client.Build(home, p);
  if (!files) return std::unexpected(files.error());
  // Read back only when a file changes: it is a second parse of large files.
  std::optional<std::string>& currentKey = keyInFiles;
  auto keyNow = [&]() -> const std::string& {
    if (!currentKey) {
      auto current = client.Connection ? client.Connection(home) : Result<clientConnection>(std::unexpected(Error{}));
      currentKey = current ? current->Key : "";
    }
    return *currentKey;
  };
  std::vector<previewFile> list;
  for (const auto& [path, content] : *files) {
    auto old = readFile(path);
    const bool exists = old.has_value() || fileExists(path);
    // The texts themselves decide (masked, two keys could look alike), and
    // only the diff, not the whole of two large texts, is masked.
    const std::string diff = exists && old && unchanged(*old, content, shown)
                                 ? ""
                                 : masked(unifiedDiff(path, old.value_or(""), content, exists), p, keyNow());
    list.push_back({path, exists, diff});
  }
  return list;
}

}  // namespace velto
