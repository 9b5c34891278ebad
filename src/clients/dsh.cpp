// DeepSeek Harness: the relay as provider velto in every profile patch, the
// default agent model pointed at it, and the key as a reference in the
// credentials file (never in a patch).
#include "clients/dsh.hpp"

#include <algorithm>

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "clients/yaml_file.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr const char* kPatchFile = "cordis.patch.yml";
constexpr const char* kProvider = "velto";
// Both the name the provider profile gives as apiKeyEnv and the key under refs in the credentials
// file that holds the key itself.
constexpr const char* kKeyRef = "VELTO_API_KEY";

std::string profilesDir(const std::string& home) { return joinPath(dshHome(home), "profiles"); }

// The two texts are the invalid-YAML and wrong-root error messages; a patch's root must be a
// sequence of entries, while the credentials root must be a mapping.
YamlFileRules patchRules() {
  return {"profile patch 不是合法 YAML", YamlKind::Sequence, "profile patch 的根必须是条目数组"};
}

YamlFileRules credentialsRules() { return {"凭据文件不是合法 YAML", YamlKind::Mapping, "凭据文件的根必须是映射"}; }

// Only the id when the catalogue has no item. Media items get a 1000000 context window, others
// their context length only when positive; maxTokens, image input and reasoning efforts appear
// only when the item has them.
Json modelEntry(const std::string& model, const catalogItem* item) {
  Json entry = {{"id", model}};
  if (!item) return entry;
  if (item->IsMedia()) entry["contextWindow"] = 1000000;
  else if (item->ContextLength && *item->ContextLength > 0) entry["contextWindow"] = *item->ContextLength;
  if (int64_t cap = item->OutCap(); cap > 0) entry["maxTokens"] = cap;
  if (item->SupportsImages.value_or(false)) entry["input"] = Json::array({"text", "image"});
  if (Json efforts = dshEfforts(item->ReasoningEfforts); !efforts.empty()) entry["reasoningEfforts"] = efforts;
  return entry;
}

// The default-model entry follows the relay unless the user chose another provider there.
void pointDefaultModel(const YamlNodePtr& entry, const std::string& model) {
  YamlNodePtr config = yamlMapMap(entry, "config");
  const std::string provider = yamlMapGet(config, "provider");
  // Another provider leaves the entry untouched. An empty model leaves the model key as it is;
  // when the model changes, a reasoningEffort set beside the previous one is removed, and when it
  // is unchanged the effort stays.
  if (!provider.empty() && provider != kProvider) return;
  yamlMapSetScalar(config, "provider", kProvider);
  if (model.empty() || yamlMapGet(config, "model") == model) return;
  yamlMapSetScalar(config, "model", model);
  yamlMapRemove(config, "reasoningEffort");
}

Result<YamlNodePtr> appendEncoded(const YamlNodePtr& sequence, const Json& value) {
  auto node = encodeYAML(value);
  // Appended only on success; the node is returned so the caller can go on filling it, as with the
  // llm-pi-ai entry.
  if (node) sequence->content.push_back(*node);
  return node;
}

// The older flat layout holds the references at the root; they move under refs.
Status settleVersion(const YamlNodePtr& root) {
  const std::string version = yamlMapGet(root, "version");
  if (version == "1") return {};
  if (!version.empty())
    return fail("凭据文件声明 version " + version + "，本工具只会写 version: 1（请先用 DSH 打开一次或手工迁移）");
  if (root->content.empty()) {
    yamlMapSetInt(root, "version", 1);
    return {};
  }
  // For a flat file holding A: x, the result is version: 1 followed by refs holding A: x.
  YamlNodePtr refs = yamlMapping();
  // clear() leaves root empty whatever state the moved-from vector is in, so version and then refs
  // become its only keys.
  refs->content = std::move(root->content);
  root->content.clear();
  yamlMapSetInt(root, "version", 1);
  yamlMapSetNode(root, "refs", refs);
  // The comment above the first entry heads the file; it stays at the top.
  if (YamlNodePtr first = refs->content.front())
    std::swap(root->content.front()->headComment, first->headComment);
  return {};
}

std::vector<std::string> dshPaths(const std::string& home) {
  auto paths = dshProfilePatches(home);
  paths.push_back(dshCredentialsPath(home));
  return paths;
}

std::vector<std::string> dshDetect(const std::string& home) {
  return concatPaths({exists({dshHome(home), profilesDir(home)}), lookPath({"dsh"})});
}

bool dshManaged(const std::string& home) {
  return std::ranges::any_of(dshProfilePatches(home),
                             [](const std::string& path) { return dshPatchManaged(readText(path)); });
}

// The entry of the patch's sequence with this id, or null.
const Json& patchEntry(const Json& patch, const std::string& id) {
  // A static null value, so the returned reference stays valid when no entry matches.
  static const Json kNone;
  if (patch.is_array())
    for (const Json& entry : patch)
      if (memberText(entry, "id") == id) return entry;
  return kNone;
}

// The desktop profile's patch (the first profile's when there is none): its
// default agent model on the relay provider, the key from the credentials
// file under the provider's reference name.
Result<clientConnection> dshConnection(const std::string& home) {
  const auto patches = dshProfilePatches(home);
  // front() has an element because dshProfilePatches never returns an empty list; a profile
  // directory named desktop wins over the sorted first.
  std::string path = patches.front();
  for (const auto& candidate : patches)
    if (baseName(parentDir(candidate)) == "desktop") path = candidate;
  const std::string label = "DSH " + path;
  auto patch = readConfigYAML(path, label);
  if (!patch) return std::unexpected(patch.error());
  const Json& agent = member(patchEntry(*patch, "agent-default-model"), "config");
  const std::string chosen = memberText(agent, "provider");
  // A default agent model on another provider means the relay is not the default.
  if (!chosen.empty() && chosen != kProvider) return defaultElsewhere(label);
  const Json provider = jsonPointer(patchEntry(*patch, "llm-pi-ai"), "config/providers/velto").value_or(Json());
  std::string model = memberText(agent, "model");
  // With no model chosen, the first model of the relay's profile is used.
  if (const Json& models = member(provider, "models"); model.empty() && models.is_array() && !models.empty())
    model = memberText(models.front(), "id");

  auto credentials = readConfigYAML(dshCredentialsPath(home), "DSH 凭据文件");
  if (!credentials) return std::unexpected(credentials.error());
  // The profile's apiKeyEnv names the reference, and the key is the value under that name in the
  // refs of the credentials file.
  const std::string key = memberText(member(*credentials, "refs"), memberText(provider, "apiKeyEnv"));
  return completeConnection(
      connectionFor(protocolOf(memberText(provider, "api")), memberText(provider, "baseURL"), key, model), label);
}

}  // namespace

std::string dshHome(const std::string& home) {
  std::string dir = envPath("DSH_HOME");
  return dir.empty() ? joinPath(home, ".dsh") : dir;
}

std::vector<std::string> dshProfilePatches(const std::string& home) {
  const std::string dir = profilesDir(home);
  std::vector<std::string> patches;
  for (const auto& name : listDir(dir)) {
    // node_modules and hidden entries are skipped, and only directories count as profiles.
    if (name == "node_modules" || name.starts_with(".")) continue;
    const std::string profile = joinPath(dir, name);
    if (isDirectory(profile)) patches.push_back(joinPath(profile, kPatchFile));
  }
  std::ranges::sort(patches);
  // With no profiles, the desktop profile's patch path is returned anyway, so callers always get
  // at least one path.
  if (patches.empty()) patches.push_back(joinPath(joinPath(dir, "desktop"), kPatchFile));
  return patches;
}

std::string dshCredentialsPath(const std::string& home) { return joinPath(dshHome(home), ".credentials.yaml"); }

bool dshPatchManaged(std::string_view text) {
  YamlNodePtr entry = yamlSeqEntryByID(yamlRootOrNull(text), "llm-pi-ai");
  YamlNodePtr providers = yamlMapNode(yamlMapNode(entry, "config"), "providers");
  return yamlMapNode(providers, kProvider) != nullptr;
}

Json dshEfforts(const std::vector<std::string>& efforts) {
  Json out = Json::object();
  for (const auto& raw : efforts) {
    std::string effort = trimSpace(raw);
    // Each effort is trimmed; empty, off and unknown ones are skipped and the rest map to
    // themselves, so duplicates collapse: [" high ", "off"] gives {"high": "high"} when high is a
    // known effort.
    if (effort.empty() || effort == "off" || !knownEfforts().contains(effort)) continue;
    out[effort] = effort;
  }
  return out;
}

Json dshProviderProfile(const Params& p) {
  Json models = Json::array();
  for (const auto& model : orderedModels(p.Model, p.Models)) models.push_back(modelEntry(model, p.itemOf(model)));
  Json profile = {{"api", "openai-completions"},
                  {"apiKeyEnv", kKeyRef},
                  {"baseURL", p.openaiBase()},
                  {"compat", {{"supportsDeveloperRole", false}}},
                  {"displayName", "Velto 中转站"}};
  profile["models"] = std::move(models);  // an initializer list would copy every model
  return profile;
}

namespace {

// The old profile is emptied in place, so that the new one keeps its position.
void dropOldProfile(const YamlNodePtr& root) {
  // The velto key keeps its slot with a null value; a missing key is not added.
  if (YamlNodePtr old = yamlSeqEntryByID(root, "llm-pi-ai"))
    if (YamlNodePtr providers = yamlMapNode(yamlMapNode(old, "config"), "providers"); providers && yamlMapNode(providers, kProvider))
      yamlMapSetNode(providers, kProvider, nullptr);
}

}  // namespace

Result<std::string> dshPatchWithProvider(std::string_view text, const Params& p) {
  const YamlFileRules rules{"profile patch 不是合法 YAML", YamlKind::Sequence, "profile patch 的根必须是条目数组",
                            dropOldProfile};
  return editYAMLText(text, rules, [&](const YamlNodePtr& root) -> Status {
    YamlNodePtr llm = yamlSeqEntryByID(root, "llm-pi-ai");
    // A patch without the provider entry gets one appended, filled in below.
    if (!llm) {
      auto added = appendEncoded(root, {{"id", "llm-pi-ai"}, {"name", "@deepseek-ai/dsh-llm-pi-ai"}});
      if (!added) return std::unexpected(added.error());
      llm = *added;
    }
    YamlNodePtr providers = yamlMapMap(yamlMapMap(llm, "config"), "providers");
    auto profile = encodeYAML(dshProviderProfile(p));
    if (!profile) return std::unexpected(profile.error());
    yamlMapSetNode(providers, kProvider, *profile);

    // With no primary model given, the first of orderedModels becomes the default agent model.
    std::string model = p.Model.empty() ? orderedModels(p.Model, p.Models).front() : p.Model;
    // An existing agent entry is adjusted in place, which leaves an entry on another provider
    // alone.
    if (YamlNodePtr agent = yamlSeqEntryByID(root, "agent-default-model")) {
      pointDefaultModel(agent, model);
      return {};
    }
    auto added = appendEncoded(root, {{"id", "agent-default-model"},
                                      {"name", "@deepseek-ai/dsh-agent-default-model"},
                                      {"config", {{"provider", kProvider}, {"model", model}}}});
    if (!added) return std::unexpected(added.error());
    return {};
  });
}

Result<std::string> dshCredentialsWithKey(std::string_view text, const std::string& key) {
  return editYAMLText(text, credentialsRules(), [&](const YamlNodePtr& root) -> Status {
    // The version is settled first so that refs sits in the version 1 layout before the key goes
    // in; a refused version stops the edit.
    if (auto st = settleVersion(root); !st) return st;
    yamlMapSetScalar(yamlMapMap(root, "refs"), kKeyRef, key);
    return {};
  });
}

Result<FileMap> buildDsh(const std::string& home, const Params& p) {
  FileMap files;
  for (const auto& path : dshProfilePatches(home)) {
    auto text = dshPatchWithProvider(readText(path), p);
    // The first failing file aborts the whole build with its path in the error; no partial map is
    // returned.
    if (!text) return wrapError(path, text.error());
    files[path] = std::move(*text);
  }
  const std::string credentials = dshCredentialsPath(home);
  auto text = dshCredentialsWithKey(readText(credentials), p.Key);
  if (!text) return wrapError(credentials, text.error());
  files[credentials] = std::move(*text);
  return files;
}

// ---- Detach -------------------------------------------------------------------

namespace {

constexpr const char* kProviderEntry = "llm-pi-ai";
constexpr const char* kAgentEntry = "agent-default-model";

bool isMapping(const YamlNodePtr& node) { return node && node->kind == YamlKind::Mapping; }

// An entry the write appended (the original had none of its id) that holds
// nothing but the id and the name the write gave it.
bool appendedAndBare(const YamlNodePtr& entry, const YamlNodePtr& original) {
  if (!isMapping(entry)) return false;
  const std::string id = yamlMapGet(entry, "id");
  // Only the two entry ids the write appends qualify, and only when the original has no entry with
  // that id.
  if ((id != kProviderEntry && id != kAgentEntry) || yamlSeqEntryByID(original, id)) return false;
  if (yamlMapGet(entry, "name") != "@deepseek-ai/dsh-" + id) return false;
  // Any key besides id and name keeps the entry.
  for (size_t i = 0; i + 1 < entry->content.size(); i += 2)
    if (entry->content[i]->value != "id" && entry->content[i]->value != "name") return false;
  return true;
}

// The agent's default is the tool's while it names the relay's provider;
// the model and reasoning effort the write replaced come back. Whether it was.
bool restoreAgentDefault(const YamlNodePtr& agent, const YamlNodePtr& oldAgent) {
  YamlNodePtr config = yamlMapNode(agent, "config");
  // A default on another provider is left as it stands.
  if (!isMapping(config) || yamlMapGet(config, "provider") != kProvider) return false;
  YamlNodePtr oldConfig = yamlMapNode(oldAgent, "config");
  // With no original config, provider and model both go, config empties and is pruned, and the
  // then bare entry is removed by stripPatch.
  for (const char* key : {"provider", "model"}) yamlRestoreMember(config, oldConfig, key);
  // A reasoningEffort present now is kept; one the write removed comes back from the original.
  if (!yamlMapNode(config, "reasoningEffort")) yamlRestoreMember(config, oldConfig, "reasoningEffort");
  yamlPruneEmpty(agent, oldAgent, "config");
  return true;
}

// The relay's provider profile out of the provider entry; whether it was there.
bool dropProvider(const YamlNodePtr& llm, const YamlNodePtr& oldLLM) {
  YamlNodePtr config = yamlMapNode(llm, "config");
  YamlNodePtr providers = yamlMapNode(config, "providers");
  if (!isMapping(providers) || !yamlDropPair(providers, kProvider)) return false;
  // providers is pruned before config, since emptying providers may be what leaves config empty.
  yamlPruneEmpty(config, yamlMapNode(oldLLM, "config"), "providers");
  yamlPruneEmpty(llm, oldLLM, "config");
  return true;
}

Status stripPatch(const YamlNodePtr& root, const YamlNodePtr& original) {
  const bool provider =
      dropProvider(yamlSeqEntryByID(root, kProviderEntry), yamlSeqEntryByID(original, kProviderEntry));
  const bool agent = restoreAgentDefault(yamlSeqEntryByID(root, kAgentEntry), yamlSeqEntryByID(original, kAgentEntry));
  // Bare appended entries go only when something was stripped, so a patch without the relay is
  // left as read.
  if (provider || agent)
    yamlDropItems(root, [&](const YamlNodePtr& entry) { return appendedAndBare(entry, original); });
  return {};
}

// The write moved a flat file's references under "refs" and declared
// version 1; while the file holds nothing else, it goes back as it was.
void unsettleVersion(const YamlNodePtr& root, const YamlNodePtr& original) {
  // Undone only when the original declared no version and just version plus refs, or version
  // alone, remain. Flat original A: x: the write made version: 1 and refs {A: x, VELTO_API_KEY};
  // with the key dropped refs equals the original, so the root becomes A: x again.
  if (!yamlMapGet(original, "version").empty() || yamlMapGet(root, "version") != "1") return;
  YamlNodePtr refs = yamlMapNode(root, "refs");
  if (root->content.size() != (refs ? 4u : 2u) || (refs && !isMapping(refs))) return;
  // A missing original counts as an empty mapping, so an empty refs empties the root.
  YamlNodePtr before = original ? original : yamlMapping();
  if (refs ? !yamlSameData(refs, before) : !before->content.empty()) return;
  root->content = yamlClone(before)->content;
}

Status stripCredentials(const YamlNodePtr& root, const YamlNodePtr& original) {
  YamlNodePtr refs = yamlMapNode(root, "refs");
  if (!isMapping(refs) || !yamlDropPair(refs, kKeyRef)) return {};
  // unsettleVersion runs before the prune: if the flat layout came back there is no refs left to
  // prune, otherwise an empty refs the original lacked goes.
  unsettleVersion(root, original);
  yamlPruneEmpty(root, original, "refs");
  return {};
}

// Errors name the file, as the write's do.
DetachStep yamlStep(const std::string& path, const FileMap& original, const YamlFileRules& rules, YamlStrip strip) {
  return [path, step = detachYAMLFile(path, original, rules, std::move(strip))](DetachPlan& plan) -> Status {
    if (auto done = step(plan); !done) return wrapError(path, done.error());
    return {};
  };
}

Result<DetachPlan> detachDsh(const std::string& home, const FileMap& original) {
  std::vector<DetachStep> steps;
  for (const auto& path : dshProfilePatches(home)) steps.push_back(yamlStep(path, original, patchRules(), stripPatch));
  steps.push_back(yamlStep(dshCredentialsPath(home), original, credentialsRules(), stripCredentials));
  return runDetach(steps);
}

}  // namespace

Client dshClient() {
  Client c{"dsh", "DeepSeek Harness（DSH）", "桌面端", dshPaths, dshDetect, dshManaged, buildDsh};
  c.Detach = detachDsh;
  c.Connection = dshConnection;
  c.Overrides = {{"DSH_HOME", true}};
  return c;
}

}  // namespace velto
