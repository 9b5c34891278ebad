#include "catalogue/fingerprint.hpp"

#include <map>

#include "catalogue/catalog_json.hpp"
#include "platform/sha256.hpp"

namespace velto {
namespace {

constexpr size_t kFactsDigits = 8;
constexpr size_t kSaltBytes = 16;

struct Entry {
  std::string facts;
  std::string id;
};

Entry entryOf(const std::string& text) {
  if (text.size() <= kFactsDigits || text[kFactsDigits] != ' ') return {"", text};
  return {text.substr(0, kFactsDigits), text.substr(kFactsDigits + 1)};
}

// The facts by id (the first entry of an id counts), and the ids in order.
struct Indexed {
  std::map<std::string, std::string> facts;
  std::vector<std::string> order;
};

Indexed indexed(const std::vector<std::string>& print) {
  Indexed out;
  for (const auto& text : print) {
    Entry e = entryOf(text);
    if (out.facts.try_emplace(e.id, e.facts).second) out.order.push_back(std::move(e.id));
  }
  return out;
}

std::string unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string saltedHash(const std::string& saltHex, const std::string& key) {
  Sha256 hash;
  hash.update(unhex(saltHex));
  hash.update(key);
  const auto digest = hash.finish();
  return hexOf({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

bool isHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos && text.size() % 2 == 0;
}

}  // namespace

std::vector<std::string> catalogFingerprint(const std::vector<catalogItem>& catalog) {
  std::vector<std::string> print;
  print.reserve(catalog.size());
  for (const auto& item : catalog) {
    catalogItem facts = item;
    facts.ID.clear();
    print.push_back(sha256Hex(catalogItemToJson(facts).dump()).substr(0, kFactsDigits) + " " + item.ID);
  }
  return print;
}

CatalogChanges compareCatalogs(const std::vector<std::string>& before, const std::vector<std::string>& now) {
  const Indexed old = indexed(before), fresh = indexed(now);
  CatalogChanges changes;
  for (const auto& id : fresh.order) {
    auto it = old.facts.find(id);
    if (it == old.facts.end()) changes.added.push_back(id);
    else if (it->second != fresh.facts.at(id)) changes.changed.push_back(id);
  }
  for (const auto& id : old.order)
    if (!fresh.facts.contains(id)) changes.removed.push_back(id);
  return changes;
}

KeyFingerprint fingerprintKey(const std::string& key) {
  auto salt = randomBytes(kSaltBytes);
  if (!salt) return {};
  const std::string saltHex = hexOf(*salt);
  return {saltHex, saltedHash(saltHex, key)};
}

bool sameKey(const KeyFingerprint& print, const std::string& key) {
  if (print.Salt.empty() || !isHex(print.Salt)) return false;
  return saltedHash(print.Salt, key) == print.Hash;
}

}  // namespace velto
