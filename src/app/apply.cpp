// Verifying the key (the catalogue) and the write path.
#include <map>
#include <set>

#include "app/operations.hpp"
#include "app/preview.hpp"
#include "catalogue/fetch.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "clients/verdict.hpp"
#include "formats/mask.hpp"
#include "formats/text.hpp"
#include "platform/memory.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

constexpr const char* kUnknownClient = "未知客户端";

// Whether the fresh catalogue lists every requested model.
bool allModelsListed(const applyRequest& r, const std::vector<catalogItem>& catalog) {
  std::set<std::string> ids;
  for (const auto& item : catalog) ids.insert(item.ID);
  for (const auto& m : r.Models)
    if (!ids.contains(m)) return false;
  for (const auto& item : r.Items)
    if (!ids.contains(item.Model)) return false;
  return true;
}

// The dry run: each item's preview, or its failure, by client id.
applyResult previewItems(const applyRequest& r, const std::string& base, const std::vector<catalogItem>& catalog) {
  const auto table = allClients();
  applyResult result;
  result.DryRun = true;
  for (const auto& item : r.Items) {
    const Client* client = findClient(table, item.ID);
    result.Previews.insert_or_assign(
        item.ID, client ? previewClient(*client, {base, r.Key, item.Model, r.Models, catalog, r.Rates})
                        : fail(kUnknownClient));
    // As after each write: the client's texts and trees go back to the
    // system before the next Build grows into new pages beside them.
    giveBackFreeMemory();
  }
  return result;
}

// A written client's outcome with what may keep it from using the write, read
// once all the writes are done.
clientWrite writtenClient(const Client& client, WriteOutcome& outcome) {
  clientFindings found = findingsOf(client, homeDir());
  return {.Backup = outcome.applied->Backup,
          .MadePrivate = std::move(outcome.madePrivate),
          .Warning = outcome.warning,
          .Overrides = std::move(found.Overrides),
          .Warnings = std::move(found.Remarks.Warnings),
          .Notes = std::move(found.Remarks.Notes)};
}

applyResult writeItems(const applyRequest& r, const std::string& base, const std::vector<catalogItem>& catalog) {
  const auto table = allClients();
  ParamsByModel params(base, r.Key, r.Models, catalog, r.Rates);
  std::vector<WriteJob> jobs;
  for (const auto& item : r.Items) {
    const Client* client = findClient(table, item.ID);
    if (!client) continue;
    jobs.push_back({client, nullptr, [&params, &model = item.Model] { return params.get(model); }});
  }
  auto outcomes = writeClients(jobs);
  applyResult result;
  auto& writes = result.Writes;
  auto outcome = outcomes.begin();
  for (const auto& item : r.Items) {
    const Client* client = findClient(table, item.ID);
    if (!client) {
      writes.insert_or_assign(item.ID, fail(kUnknownClient));
      continue;
    }
    auto& applied = outcome->applied;
    if (applied)
      writes.insert_or_assign(item.ID, writtenClient(*client, *outcome));
    else
      writes.insert_or_assign(item.ID, std::unexpected(applied.error()));
    ++outcome;
  }
  return result;
}

}  // namespace

AppResult<modelsResult> listModels(const std::string& rawBase, const std::string& key) {
  const std::string base = withoutTrailingSlashes(rawBase);
  if (base.empty() || key.empty()) return appError(ErrorKind::BadRequest, "缺 base 或 key");
  auto catalog = fetchModels(base, key);
  if (!catalog) return appError(ErrorKind::RelayFailure, maskKeyIn(catalog.error().message, key));
  return modelsResult{std::move(*catalog)};
}

AppResult<applyResult> applyItems(const applyRequest& request) {
  const std::string base = trimBase(request.Base);
  if (base.empty() || request.Key.empty() || request.Items.empty())
    return appError(ErrorKind::BadRequest, "缺地址、密钥或客户端");
  ModelPick pick;
  for (const auto& model : request.Models)
    if (pick.insert(model).second && pick.size() > kMaxCatalogModels) return appError(ErrorKind::BadRequest, kTooManyModels);
  for (const auto& item : request.Items) pick.insert(item.Model);
  auto catalog = fetchModels(base, request.Key, {.pick = &pick});
  if (!catalog) return appError(ErrorKind::RelayFailure, "落盘前核验模型清单失败");
  return applyItemsWith(request, *catalog);
}

AppResult<applyResult> applyItemsWith(const applyRequest& request, const std::vector<catalogItem>& catalog) {
  if (!allModelsListed(request, catalog)) return appError(ErrorKind::BadRequest, "所选模型不在当前站点清单中");
  const std::string base = trimBase(request.Base);
  return request.DryRun ? previewItems(request, base, catalog) : writeItems(request, base, catalog);
}

}  // namespace velto
