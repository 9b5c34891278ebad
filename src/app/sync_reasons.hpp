#pragma once
// Why a managed client no longer matches the relay, in the user's words.
#include <string>
#include <vector>

#include "catalogue/fingerprint.hpp"
#include "store/store.hpp"

namespace velto {

// What the sync knows of one managed client besides its dry run.
struct SyncFacts {
  const appliedState* record = nullptr;           // its applied record, when there is one
  const CatalogChanges* catalog = nullptr;        // the catalogue's changes since the record's write
  std::string base, key;                          // the relay address and key now
  std::string modelGone;                          // the model it used, when the relay no longer serves it
  std::string model;                              // the model it keeps or gets instead
};

// The reasons of a stale client, from comparing its record with now: models
// added, removed and changed, its model gone, the key and the address. When
// the record cannot tell (none, or one kept before the fingerprints) or none
// of these applies, the diff speaks: "配置与中转站当前清单不一致".
std::vector<std::string> staleReasons(const SyncFacts& facts);

// The files of the record's write next to what that write left there (its
// after-snapshots).
struct SinceWrite {
  bool known = false;               // the write's backup has after-snapshots to compare with
  std::vector<std::string> edited;  // "写入后文件被改过：<path>" for each file that differs
};
SinceWrite sinceWrite(const std::string& clientID, const appliedState& record);

}  // namespace velto
