// Verifying the key (the catalogue) and the write path.
#include <map>
#include <set>

#include "app/operations.hpp"
#include "catalogue/fetch.hpp"
#include "catalogue/models_endpoint.hpp"
#include "clients/client.hpp"
#include "formats/text.hpp"
#include "store/preview.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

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

OrderedJson resultOf(const Result<std::string>& outcome, const std::vector<std::string>& madePrivate = {}) {
  OrderedJson j = OrderedJson::object();
  if (outcome) {
    j["backup"] = *outcome;
    if (!madePrivate.empty()) j["madePrivate"] = madePrivate;
    j["ok"] = true;
  } else {
    j["error"] = outcome.error().message;
    j["ok"] = false;
  }
  return j;
}

OrderedJson byClient(std::map<std::string, OrderedJson>& results) {
  OrderedJson reply = OrderedJson::object();
  for (auto& [id, result] : results) reply[id] = std::move(result);
  return reply;
}

std::map<std::string, Client> clientTable() {
  std::map<std::string, Client> table;
  for (auto& c : allClients()) table.emplace(c.ID, std::move(c));
  return table;
}

// The dry run's reply: each item's preview, or its failure, by client id.
OrderedJson previewReply(const applyRequest& r, const std::string& base, const std::vector<catalogItem>& catalog) {
  const auto table = clientTable();
  std::map<std::string, OrderedJson> results;
  for (const auto& item : r.Items) {
    auto it = table.find(item.ID);
    results[item.ID] = it == table.end() ? resultOf(fail("未知客户端"))
                                         : previewClient(it->second, {base, r.Key, item.Model, r.Models, catalog, r.Rates});
  }
  return byClient(results);
}

OrderedJson writeReply(const applyRequest& r, const std::string& base, const std::vector<catalogItem>& catalog) {
  const auto table = clientTable();
  ParamsByModel params(base, r.Key, r.Models, catalog, r.Rates);
  std::vector<WriteJob> jobs;
  for (const auto& item : r.Items) {
    auto it = table.find(item.ID);
    if (it == table.end()) continue;
    jobs.push_back({&it->second, nullptr, [&params, &model = item.Model] { return params.get(model); }});
  }
  auto outcomes = writeClients(jobs);
  std::map<std::string, OrderedJson> results;
  AppliedStates written;              // the records of the writes, saved once at the end
  std::set<std::string> lastWritten;  // clients whose last result is a write
  auto outcome = outcomes.begin();
  for (const auto& item : r.Items) {
    if (!table.contains(item.ID)) {
      results[item.ID] = resultOf(fail("未知客户端"));
      continue;
    }
    const auto& applied = outcome->applied;
    results[item.ID] = resultOf(applied ? Result<std::string>(applied->Backup) : std::unexpected(applied.error()),
                                outcome->madePrivate);
    if (applied) {
      written[item.ID] = *applied;
      lastWritten.insert(item.ID);
    } else {
      lastWritten.erase(item.ID);
    }
    ++outcome;
  }
  if (auto st = written.empty() ? Status{} : recordApplied(written); !st)
    for (const auto& id : lastWritten) results[id] = resultOf(std::unexpected(st.error()));
  return byClient(results);
}

}  // namespace

AppReply modelsReply(const std::string& base, const std::string& key) {
  auto answer = answerModels(base, key);
  if (answer.status != 200) return errorReply(answer.status, answer.message);
  return jsonReply(answer.reply);
}

AppReply applyReply(const applyRequest& request) {
  const std::string base = trimBase(request.Base);
  if (base.empty() || request.Key.empty() || request.Items.empty()) return errorReply(400, "缺地址、密钥或客户端");
  ModelPick pick;
  for (const auto& model : request.Models)
    if (pick.insert(model).second && pick.size() > kMaxCatalogModels) return errorReply(400, kTooManyModels);
  for (const auto& item : request.Items) pick.insert(item.Model);
  auto catalog = fetchModels(base, request.Key, {.pick = &pick});
  if (!catalog) return errorReply(502, "落盘前核验模型清单失败");
  return applyReplyWith(request, *catalog);
}

AppReply applyReplyWith(const applyRequest& request, const std::vector<catalogItem>& catalog) {
  if (!allModelsListed(request, catalog)) return errorReply(400, "所选模型不在当前站点清单中");
  const std::string base = trimBase(request.Base);
  return jsonReply(request.DryRun ? previewReply(request, base, catalog) : writeReply(request, base, catalog));
}

}  // namespace velto
