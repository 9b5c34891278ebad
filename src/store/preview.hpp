#pragma once
// What a write would change, shown before anything is written.
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

// Runs only the client's Build and diffs each file it would write against
// the file now on disk, with the key masked on both sides. Writes nothing.
// {"dryRun":true,"files":[{"diff","exists","path"}, ...],"ok":true} in path
// order, or {"error":"…","ok":false} when the build fails.
OrderedJson previewClient(const Client& client, const Params& p);

}  // namespace velto
