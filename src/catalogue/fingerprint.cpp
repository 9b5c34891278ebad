#include "catalogue/fingerprint.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/sha256.hpp"

namespace velto {
namespace {

constexpr size_t kFactsDigits = 8;
constexpr size_t kSaltBytes = 16;

// The facts by id (the first line of an id counts), and the ids in order.
struct Indexed {
  std::map<std::string_view, std::string_view> facts;
  std::vector<std::string_view> order;
};

Indexed indexed(std::string_view print) {
  Indexed out;
  while (!print.empty()) {
    const size_t end = std::min(print.find('\n'), print.size());
    std::string_view line = print.substr(0, end);
    print.remove_prefix(std::min(end + 1, print.size()));
    std::string_view facts;
    if (line.size() > kFactsDigits && line[kFactsDigits] == ' ') {
      facts = line.substr(0, kFactsDigits);
      line.remove_prefix(kFactsDigits + 1);
    }
    if (out.facts.try_emplace(line, facts).second) out.order.push_back(line);
  }
  return out;
}

// Every fact of the item in a form that tells absent from false and 0, texts
// by their length. Changing this form changes every fingerprint, and with it
// the reasons given for records kept before.
std::string factsOf(const catalogItem& item) {
  std::string out;
  auto text = [&](const std::string& t) { out += std::to_string(t.size()) + ':' + t; };
  auto flag = [&](const std::optional<bool>& b) { out += !b ? '-' : *b ? '1' : '0'; };
  auto number = [&](const std::optional<int64_t>& n) { out += n ? std::to_string(*n) + ';' : std::string("-;"); };
  for (const std::string* t : {&item.Credits, &item.LandingRate, &item.Type}) text(*t);
  for (const auto* b : {&item.SupportsToolCall, &item.SupportsReasoning, &item.OnlyReasoning}) flag(*b);
  out += std::to_string(item.ReasoningEfforts.size()) + '[';
  for (const auto& e : item.ReasoningEfforts) text(e);
  text(item.DefaultEffort);
  for (const auto* b : {&item.SupportsImages, &item.SupportsVideo}) flag(*b);
  for (const auto* n : {&item.ContextLength, &item.MaxAllowedSize, &item.MaxOutputTokens, &item.MaxOutAvailable})
    number(*n);
  text(item.VideoSpecs);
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

std::string catalogFingerprint(const std::vector<catalogItem>& catalog) {
  size_t size = 0;
  for (const auto& item : catalog) size += kFactsDigits + item.ID.size() + 2;
  std::string print;
  print.reserve(size);  // megabytes for a large catalogue: no doubling on the way
  for (const auto& item : catalog) {
    print += sha256Hex(factsOf(item)).substr(0, kFactsDigits);
    print += ' ';
    for (char c : item.ID) print += c == '\n' ? ' ' : c;
    print += '\n';
  }
  return print;
}

CatalogChanges compareCatalogs(std::string_view before, std::string_view now) {
  const Indexed old = indexed(before), fresh = indexed(now);
  CatalogChanges changes;
  for (const auto& id : fresh.order) {
    auto it = old.facts.find(id);
    if (it == old.facts.end()) changes.added.emplace_back(id);
    else if (it->second != fresh.facts.at(id)) changes.changed.emplace_back(id);
  }
  for (const auto& id : old.order)
    if (!fresh.facts.contains(id)) changes.removed.emplace_back(id);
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
