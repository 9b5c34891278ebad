#pragma once
// Fingerprints of what a write put into a client: the catalogue (each model's
// id with a short hash of its facts, so that added, removed and changed models
// can be named later) and the key (salted, so that the record never holds the
// key or anything that gives it away).
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalog_item.hpp"

namespace velto {

// One line per item in catalogue order: 8 hexadecimal digits of the SHA-256
// of the item's facts (everything but its id), a blank, the id. One text, so
// that the applied-state file, which holds one per client, stays quick to
// read. A line feed inside an id becomes a blank.
std::string catalogFingerprint(const std::vector<catalogItem>& catalog);

// The ids, each once, in the order of the fingerprint they come from.
struct CatalogChanges {
  std::vector<std::string> added;    // in now only
  std::vector<std::string> removed;  // in before only
  std::vector<std::string> changed;  // in both, with other facts
};
CatalogChanges compareCatalogs(std::string_view before, std::string_view now);

struct KeyFingerprint {
  std::string Salt;  // 32 hexadecimal digits, random for each fingerprint
  std::string Hash;  // SHA-256 of the salt's bytes followed by the key, hexadecimal
};
// A fingerprint with a fresh salt; empty when the system gave no random bytes.
KeyFingerprint fingerprintKey(const std::string& key);
bool sameKey(const KeyFingerprint& print, const std::string& key);

}  // namespace velto
