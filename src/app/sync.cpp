// Drift and sync: every managed client next to the relay as it is now, and
// the stale ones written again.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "app/default_model.hpp"
#include "app/operations.hpp"
#include "app/parallel.hpp"
#include "app/preview.hpp"
#include "app/sync_reasons.hpp"
#include "catalogue/fetch.hpp"
#include "catalogue/fingerprint.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "clients/managed_cache.hpp"
#include "formats/text.hpp"
#include "store/store.hpp"

namespace velto {

bool syncEntry::Stale() const {
  return Files && std::ranges::any_of(*Files, [](const previewFile& f) { return !f.Diff.empty(); });
}

namespace {

// The Params of the dry runs, one per model: clients with the same model
// share one copy of the catalogue.
class ParamsByModel {
 public:
  ParamsByModel(const applyRequest& whole, std::string base) : whole_(whole), base_(std::move(base)) {}

  const Params& of(const std::string& model) {
    std::lock_guard guard(mutex_);
    auto& p = made_[model];
    if (!p) p = std::make_unique<Params>(Params{base_, whole_.Key, model, whole_.Models, whole_.Catalog, whole_.Rates});
    return *p;
  }

 private:
  const applyRequest& whole_;
  const std::string base_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Params>> made_;
};

// What one sync shares between its clients.
struct SyncContext {
  SyncContext(const applyRequest& w, const std::string& trimmed, const AppliedStates& s)
      : whole(w), base(trimmed), states(s), home(homeDir()), params(w, trimmed) {}

  const applyRequest& whole;
  std::string base;  // trimmed
  const AppliedStates& states;
  std::string home;
  ParamsByModel params;

  // What changed in the catalogue since the record's write; nothing when its
  // fingerprint is gone. Worked out when the first stale client asks; clients
  // written together share the answer.
  const CatalogChanges* changesSince(const appliedState& record) {
    std::call_once(printed_, [this] { print_ = catalogFingerprint(whole.Catalog); });
    std::lock_guard guard(mutex_);
    auto [known, added] = changes_.try_emplace(record.CatalogFingerprint);
    if (added)
      if (const std::string written = catalogPrintOf(record); !written.empty())
        known->second = compareCatalogs(written, print_);
    return known->second ? &*known->second : nullptr;
  }

 private:
  std::once_flag printed_;
  std::string print_;  // the catalogue's fingerprint now
  std::mutex mutex_;
  std::map<std::string, std::optional<CatalogChanges>> changes_;
};

// The model the client uses now, as its files say (so that a model chosen by
// hand is kept), else the one last written; when the relay no longer serves
// it, the default pick, naming the one that is gone. Files just as the last
// write left them hold its model: reading them back, a second parse of large
// files, is left out then.
void chooseModel(const Client& c, const SyncContext& ctx, bool asWritten, SyncFacts& facts) {
  std::string used;
  if (c.Connection && !asWritten)
    if (auto now = c.Connection(ctx.home)) used = now->Model;
  if (used.empty() && facts.record) used = facts.record->Model;
  const auto& ids = ctx.whole.Models;
  if (!used.empty() && std::ranges::find(ids, used) != ids.end()) {
    facts.model = used;
    return;
  }
  facts.model = defaultModel(c.Name, c.ID, ids);
  facts.modelGone = used;
}

// The clients of the table that are installed and point at the relay, in table order.
std::vector<const Client*> managedClients(const std::vector<Client>& table, const std::string& home) {
  std::vector<char> managed(table.size());
  forEachInParallel(table.size(), [&](size_t i) {
    const Client& c = table[i];
    managed[i] = !c.Detect(home).empty() && managedCached(c, home, c.Paths(home));
  });
  std::vector<const Client*> out;
  for (size_t i = 0; i < table.size(); ++i)
    if (managed[i]) out.push_back(&table[i]);
  return out;
}

// The dry run of one managed client.
syncEntry assess(const Client& c, SyncContext& ctx) {
  SyncFacts facts{nullptr, nullptr, ctx.base, ctx.whole.Key, "", ""};
  if (auto it = ctx.states.find(c.ID); it != ctx.states.end()) facts.record = &it->second;
  SinceWrite since = facts.record ? sinceWrite(c.ID, *facts.record) : SinceWrite{};
  const bool asWritten = since.known && since.edited.empty();
  chooseModel(c, ctx, asWritten, facts);
  // Files as written with the key given now hold that key: the preview need not read it back.
  std::optional<std::string> keyInFiles;
  if (asWritten && !facts.record->KeyHash.empty() && sameKey({facts.record->KeySalt, facts.record->KeyHash}, facts.key))
    keyInFiles = facts.key;
  syncEntry entry;
  entry.Model = facts.model;
  entry.Files = previewClient(c, ctx.params.of(facts.model), Differences::IgnoreFinalLineFeeds, keyInFiles);
  if (entry.Stale()) {
    if (facts.record && !facts.record->CatalogFingerprint.empty())
      facts.catalog = ctx.changesSince(*facts.record);
    entry.Reasons = staleReasons(facts);
  }
  for (auto& edited : since.edited) entry.Reasons.push_back(std::move(edited));
  return entry;
}

// Writes the stale clients as an apply of the whole catalogue would.
void writeStale(syncResult& result, const applyRequest& whole, const std::vector<catalogItem>& catalog) {
  applyRequest request = whole;
  for (const auto& [id, entry] : result.Clients)
    if (entry.Stale()) request.Items.push_back({id, entry.Model});
  if (request.Items.empty()) return;
  auto written = applyItemsWith(request, catalog);
  for (const auto& item : request.Items) {
    auto& entry = result.Clients.at(item.ID);
    if (!written) entry.Written = std::unexpected(Error{written.error().message});
    else if (auto it = written->Writes.find(item.ID); it != written->Writes.end()) entry.Written = it->second;
  }
}

}  // namespace

applyRequest wholeCatalogRequest(const std::string& base, const std::string& key,
                                 const std::vector<catalogItem>& catalog, bool dryRun) {
  applyRequest request{base, key, {}, {}, {}, {}, dryRun};
  for (const auto& item : catalog) {
    request.Models.push_back(item.ID);
    if (!item.ID.empty() && !item.Credits.empty()) request.Rates[item.ID] = item.Credits;
  }
  return request;
}

namespace {

// The sync of these managed clients against the catalogue just fetched.
syncResult syncManaged(const std::string& base, const std::string& key, bool dryRun,
                       const std::vector<catalogItem>& catalog, const std::vector<const Client*>& managed) {
  applyRequest whole = wholeCatalogRequest(base, key, catalog, false);
  whole.Catalog = catalog;  // the assessments read the catalogue from the request
  const AppliedStates states = loadState();
  SyncContext ctx(whole, trimBase(base), states);
  std::vector<syncEntry> entries(managed.size());
  forEachInParallel(managed.size(), [&](size_t i) { entries[i] = assess(*managed[i], ctx); });
  syncResult result{dryRun, {}};
  for (size_t i = 0; i < managed.size(); ++i) result.Clients.emplace(managed[i]->ID, std::move(entries[i]));
  if (!dryRun) writeStale(result, whole, catalog);
  return result;
}

}  // namespace

AppResult<syncResult> syncClients(const std::string& base, const std::string& key, bool dryRun) {
  const std::string trimmed = trimBase(base);
  if (trimmed.empty() || key.empty()) return appError(ErrorKind::BadRequest, "缺地址或密钥");
  const auto table = allClients();
  const auto managed = managedClients(table, homeDir());
  // Nothing to compare: the relay is not asked.
  if (managed.empty()) return syncResult{dryRun, {}};
  auto catalog = fetchModels(trimmed, key);
  if (!catalog) return appError(ErrorKind::RelayFailure, "落盘前核验模型清单失败");
  return syncManaged(base, key, dryRun, *catalog, managed);
}

AppResult<syncResult> syncClientsWith(const std::string& base, const std::string& key, bool dryRun,
                                      const std::vector<catalogItem>& catalog) {
  if (trimBase(base).empty() || key.empty()) return appError(ErrorKind::BadRequest, "缺地址或密钥");
  const auto table = allClients();
  return syncManaged(base, key, dryRun, catalog, managedClients(table, homeDir()));
}

}  // namespace velto
