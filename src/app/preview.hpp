#pragma once
// What a write would change, shown before anything is written.
#include <vector>

#include "app/records.hpp"
#include "clients/client.hpp"

namespace velto {

// Runs only the client's Build and diffs each file it would write against
// the file now on disk, with the key masked on both sides, in path order.
// Writes nothing; fails with Build's error.
Result<std::vector<previewFile>> previewClient(const Client& client, const Params& p);

}  // namespace velto
