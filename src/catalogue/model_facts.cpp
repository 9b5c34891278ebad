// What writers need to know about a model: media or not, default effort,
// output cap, price hints, ordering and Claude family.
#include <unordered_set>

#include "catalogue/catalog_item.hpp"
#include "catalogue/params.hpp"
#include "formats/text.hpp"

namespace velto {

bool catalogItem::IsMedia() const {
  const std::string type = asciiLower(trimSpace(Type));
  return type == "video" || type == "image";
}

std::string catalogItem::DefaultEffortOf() const {
  if (std::string effort = trimSpace(DefaultEffort); !effort.empty()) return effort;
  if (!ReasoningEfforts.empty()) return ReasoningEfforts.back();
  return "";
}

int64_t catalogItem::OutCap() const {
  if (MaxOutAvailable && *MaxOutAvailable > 0) return *MaxOutAvailable;
  return MaxOutputTokens.value_or(0);
}

std::string Params::openaiBase() const { return Base + "/v1"; }

namespace {

std::string catalogueHint(const catalogItem& item) {
  const std::string credits = trimSpace(item.Credits);
  const std::string landing = trimSpace(item.LandingRate);
  if (item.IsMedia()) {
    if (!credits.empty()) return credits;
    if (!landing.empty()) return "≈" + landing + " 积分/秒";
    return "";
  }
  if (!landing.empty()) return landing + " 积分/千token";
  return credits;
}

}  // namespace

std::string Params::rateHint(const std::string& model) const {
  if (const catalogItem* item = itemOf(model)) {
    if (std::string hint = catalogueHint(*item); !hint.empty()) return hint;
  }
  auto it = Rates.find(model);
  return it == Rates.end() ? "" : trimSpace(it->second);
}

std::vector<std::string> orderedModels(const std::string& model, const std::vector<std::string>& models) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  if (!model.empty()) {
    out.push_back(model);
    seen.insert(model);
  }
  for (const std::string& name : models)
    if (seen.insert(name).second) out.push_back(name);
  if (out.empty()) out.push_back(model);
  return out;
}

AgentModels agentModels(const Params& p) {
  std::vector<std::string> all = orderedModels(p.Model, p.Models);
  auto isMedia = [&](const std::string& name) {
    const catalogItem* item = p.itemOf(name);
    return item != nullptr && item->IsMedia();
  };
  std::vector<std::string> kept;
  for (const std::string& name : all)
    if (!isMedia(name)) kept.push_back(name);
  if (kept.empty()) return {std::move(all), p.Model};
  std::string primary = isMedia(p.Model) ? kept.front() : p.Model;
  return {std::move(kept), std::move(primary)};
}

std::string claudeFamilyTier(const std::string& model) {
  const std::string name = asciiLower(model);
  for (const char* tier : {"opus", "sonnet", "haiku"}) {
    const std::string word = tier;
    if (name.find("-" + word + "-") != std::string::npos || name.starts_with("claude-" + word + "-"))
      return word;
  }
  return "";
}

const std::set<std::string>& knownEfforts() {
  static const std::set<std::string> efforts = {"off", "minimal", "low", "medium", "high", "xhigh", "max"};
  return efforts;
}

}  // namespace velto
