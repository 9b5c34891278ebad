#pragma once
// What a write would change, shown before anything is written.
#include <optional>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "clients/client.hpp"

namespace velto {

// Which differences a preview shows. A file that differs only in its final
// line feeds holds the same settings: the sync, which asks whether a client
// lags behind the relay, passes them over.
enum class Differences { All, IgnoreFinalLineFeeds };

// Runs only the client's Build and diffs each file it would write against
// the file now on disk, with the key masked on both sides, in path order.
// Writes nothing; fails with Build's error. The key the files hold now is read
// back from them when a file changes, unless the caller knows it.
Result<std::vector<previewFile>> previewClient(const Client& client, const Params& p,
                                               Differences shown = Differences::All,
                                               std::optional<std::string> keyInFiles = std::nullopt);

// The keys this machine is known to hold: the remembered one and the one the
// client's files hold now.
std::vector<std::string> knownKeys(const Client& client);
// The text with those keys masked, and then every word that looks like a key:
// old backups may hold keys no longer in use.
std::string maskKnownKeys(std::string text, const std::vector<std::string>& keys);

}  // namespace velto
