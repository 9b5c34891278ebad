#pragma once
// The scan asks every installed client whether it points at the relay, and the
// answer means parsing the client's files; so do the remarks about its
// settings. Both are remembered by the stamps of those files, so that an
// unchanged file is parsed once in the process's life.
#include <string>
#include <vector>

#include "clients/client.hpp"
#include "clients/locate.hpp"

namespace velto {

// Managed(home) of the client, whose files are `paths` (its Paths(home): every
// file that its Managed reads). Safe to call from concurrent requests.
bool managedCached(const Client& client, const std::string& home, const std::vector<std::string>& paths);
// Remarks(home) of the client (none when it has none) while `environment` is
// in effect, remembered for that environment and the stamps of `paths` (its
// ReadPaths then: every file that its Remarks read).
clientRemarks remarksCached(const Client& client, const std::string& home, const clientEnvironment& environment,
                            const std::vector<std::string>& paths);

}  // namespace velto
