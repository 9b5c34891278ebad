// A write's catalogue fingerprint runs to a line per model: megabytes for a
// large catalogue. It is kept once in the data directory under its own hash,
// and the records of the clients written from that catalogue hold only the
// file's name, so the applied-state file stays small whatever the relay lists.
#include <set>

#include "platform/files.hpp"
#include "platform/sha256.hpp"
#include "store/store.hpp"

namespace velto {
namespace {

constexpr std::string_view kReference = "sha256:";
constexpr size_t kHashDigits = 64;
constexpr std::string_view kSuffix = ".txt";

std::string printsDir() { return joinPath(dataDir(), "catalogs"); }

std::string fileName(std::string_view hash) { return std::string(hash) + std::string(kSuffix); }

// The hash a record's reference names; empty for a fingerprint held inline.
std::string_view referencedHash(std::string_view held) {
  if (!held.starts_with(kReference) || held.size() != kReference.size() + kHashDigits) return {};
  held.remove_prefix(kReference.size());
  return held.find_first_not_of("0123456789abcdef") == std::string_view::npos ? held : std::string_view();
}

}  // namespace

std::string keepCatalogPrint(const std::string& print) {
  if (print.empty()) return {};
  const std::string hash = sha256Hex(print);
  const std::string path = joinPath(printsDir(), fileName(hash));
  // Written atomically, so a file there is whole; without it the record just
  // cannot tell later what changed.
  if (!fileExists(path) && !writeDataFile(path, print)) return {};
  return std::string(kReference) + hash;
}

std::string catalogPrintOf(const appliedState& record) {
  const std::string_view hash = referencedHash(record.CatalogFingerprint);
  if (hash.empty()) return record.CatalogFingerprint;
  auto text = readDataFile(joinPath(printsDir(), fileName(hash)));
  return text ? std::move(*text) : std::string();
}

void pruneCatalogPrints(const AppliedStates& states, const WriteLock&) {
  const std::string dir = printsDir();
  if (!checkDataPath(dir)) return;
  std::set<std::string> used;
  for (const auto& [id, s] : states)
    if (auto hash = referencedHash(s.CatalogFingerprint); !hash.empty()) used.insert(fileName(hash));
  for (const auto& name : listDir(dir))
    if (!used.contains(name)) (void)removeFile(joinPath(dir, name));
}

}  // namespace velto
