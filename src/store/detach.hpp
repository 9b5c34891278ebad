#pragma once
// Taking the relay out of a client: its Detach run on the files as they are
// now, with what they held before the tool first wrote them, then backed up,
// written and rolled back the way a write is.
#include <string>

#include "clients/client.hpp"
#include "platform/error.hpp"
#include "store/store.hpp"

namespace velto {

// What the client's Detach would change now, written nowhere.
Result<DetachPlan> planDetach(const Client& client, const std::string& home);
// No file changes and none goes: the files hold nothing of the relay.
bool changesNothing(const DetachPlan& plan);

struct Detached {
  std::string backupID;  // empty when the files held nothing of the relay
  bool recordDropped = false;
  std::string warning;   // the files stand, the record could not be saved
};

// Under the write lock: the plan made again, the client's files backed up
// (a detach backup: undo puts the relay back), the new files written and the
// tool's own files removed, all of them or none; then the client's record
// goes, since nothing of the relay is left.
Result<Detached> commitDetach(const Client& client, const std::string& home, const WriteLock&);

}  // namespace velto
