#include "clients/openclaw_policy.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "clients/locate.hpp"
#include "clients/provider_keys.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr std::string_view kRefPrefix = "velto/";

// One entry of agents.defaults.modelPolicy.allow admits the relay model when it
// is its exact "velto/<id>" reference or its bare id, a trailing prefix
// wildcard over it ("velto/*"), or the alias that agents.defaults.models gives it.
bool policyEntryAdmits(const Json& entry, const Json& defaults, const std::string& model) {
  if (!entry.is_string()) return false;
  const std::string ref = asciiLower(std::string(kRefPrefix) + model);
  const std::string raw = asciiLower(trimSpace(entry.get<std::string>()));
  if (raw == ref || raw == asciiLower(model)) return true;
  if (raw.ends_with("/*") && raw.size() > 2 && ref.starts_with(raw.substr(0, raw.size() - 1))) return true;
  auto models = defaults.find("models");
  if (models == defaults.end() || !models->is_object()) return false;
  for (const auto& [key, value] : models->items())
    if (asciiLower(key) == ref && value.is_object() && value.contains("alias") && value["alias"].is_string() &&
        asciiLower(trimSpace(value["alias"].get<std::string>())) == raw)
      return true;
  return false;
}

}  // namespace

// A non-empty allow list limits the agents to the models it admits.
bool policyExcludes(const Json& defaults, const std::string& model) {
  auto policy = defaults.find("modelPolicy");
  if (policy == defaults.end() || !policy->is_object()) return false;
  auto allow = policy->find("allow");
  if (allow == policy->end() || !allow->is_array() || allow->empty()) return false;
  return std::none_of(allow->begin(), allow->end(),
                      [&](const Json& entry) { return policyEntryAdmits(entry, defaults, model); });
}

namespace {

// A wildcard entry ("anthropic/*"): its last segment is "*".
bool isWildcardEntry(const Json& entry) {
  if (!entry.is_string()) return false;
  const std::string raw = trimSpace(entry.get<std::string>());
  const size_t slash = raw.rfind('/');
  return slash != std::string::npos && slash > 0 && trimSpace(raw.substr(slash + 1)) == "*";
}

// The providers the list names ("anthropic" of "anthropic/*" or of
// "anthropic/claude-x"), other than the relay.
std::set<std::string> namedProviders(const Json& allow) {
  std::set<std::string> providers;
  for (const auto& entry : allow) {
    if (!entry.is_string()) continue;
    const std::string raw = asciiLower(trimSpace(entry.get<std::string>()));
    if (size_t slash = raw.find('/'); slash != std::string::npos && slash > 0 && raw.substr(0, slash) != "velto")
      providers.insert(trimSpace(raw.substr(0, slash)));
  }
  return providers;
}

// The providers whose models OpenClaw knows without being told: those of the
// plugins in the package of the `openclaw` on the search path; nullopt when
// that package cannot be found.
std::optional<std::set<std::string>> bundledProviders() {
  auto extensions = besideInstalled("openclaw", "dist/extensions");
  if (!extensions) return std::nullopt;
  std::set<std::string> providers;
  for (const auto& plugin : listDir(*extensions))
    if (auto manifest = readJSON(joinPath(joinPath(*extensions, plugin), "openclaw.plugin.json")))
      if (auto list = manifest->find("providers"); list != manifest->end() && list->is_array())
        for (const auto& p : *list)
          if (p.is_string()) providers.insert(asciiLower(p.get<std::string>()));
  return providers;
}

bool hasCredentials(const Json& root, const std::string& provider) {
  auto key = jsonPointer(root, "models/providers/" + provider + "/apiKey");
  return providerKeySet(provider) || (key && key->is_string() && !key->get<std::string>().empty());
}

bool configuredWithModels(const Json& root, const std::string& provider) {
  auto models = jsonPointer(root, "models/providers/" + provider + "/models");
  return models && models->is_array() && !models->empty();
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "、") + n;
  return out;
}

remark wildcardRemark(const Json& root, const Json& allow, const std::string& ref) {
  const std::set<std::string> named = namedProviders(allow);
  std::set<std::string> credentialed, known;
  for (const auto& p : named)
    if (hasCredentials(root, p)) credentialed.insert(p);
  if (!credentialed.empty())
    return {"OpenClaw 有 " + joined(credentialed) + " 的凭据，会改用名单允许的那家模型，不走这里写入的默认模型"};
  const auto bundled = bundledProviders();
  if (!bundled)
    return {"OpenClaw 会先试名单允许的模型：没有那家的凭据时退回默认模型，名单里没有 OpenClaw 认得的模型时直接报错"};
  for (const auto& p : named)
    if (bundled->contains(p) || configuredWithModels(root, p)) known.insert(p);
  if (known.empty()) return {"名单里没有 OpenClaw 认得的模型，OpenClaw 会报错而不启动"};
  return {"OpenClaw 会先试 " + joined(known) + " 的模型，没有那家的凭据，便退回默认模型 " + ref, false};
}

}  // namespace

clientRemarks openclawRemarks(const std::string& path) {
  clientRemarks out;
  auto root = readJSON(path);
  if (!root || !jsonPointer(*root, "models/providers/velto")) return out;
  auto defaults = jsonPointer(*root, "agents/defaults");
  auto primary = jsonPointer(*root, "agents/defaults/model/primary");
  if (!defaults || !primary || !primary->is_string() || !primary->get<std::string>().starts_with(kRefPrefix)) return out;
  const std::string ref = primary->get<std::string>();
  if (!policyExcludes(*defaults, ref.substr(kRefPrefix.size()))) return out;
  const Json& allow = (*defaults)["modelPolicy"]["allow"];
  remark r = std::ranges::any_of(allow, isWildcardEntry)
                 ? wildcardRemark(*root, allow, ref)
                 : remark{"名单里只有具体的模型，OpenClaw 仍用配置的默认模型", false};
  r.Text = "OpenClaw 的 agents.defaults.modelPolicy.allow 不含中转站的默认模型 " + ref + "：" + r.Text;
  out.add(std::move(r));
  return out;
}

}  // namespace velto
