// The models endpoint (verification) and the apply endpoint (the write path).
#include <set>

#include "catalogue/catalog_json.hpp"
#include "catalogue/fetch.hpp"
#include "catalogue/models_endpoint.hpp"
#include "clients/client.hpp"
#include "formats/record.hpp"
#include "formats/text.hpp"
#include "service/apply_request.hpp"
#include "service/handlers.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"
#include "store/preview.hpp"
#include "store/store.hpp"

namespace velto {

void handleModels(const HttpRequest& req, HttpResponse& res) {
  if (refuseLongBaseOrKey(res, req.param("base"), req.param("key"))) return;
  auto answer = answerModels(req.param("base"), req.param("key"));
  if (answer.status != 200) return writeError(res, answer.status, answer.message);
  writeJSON(res, answer.reply);
}

namespace {

// The first requested model the fresh catalogue lacks, if any.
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

// The dry run's reply: each item's preview, or its failure, by client id.
OrderedJson previewReply(const applyRequest& r, const std::map<std::string, Client>& table, const std::string& base,
                         const std::vector<catalogItem>& catalog) {
  std::map<std::string, OrderedJson> results;
  for (const auto& item : r.Items) {
    auto it = table.find(item.ID);
    results[item.ID] = it == table.end() ? resultOf(fail("未知客户端"))
                                         : previewClient(it->second, {base, r.Key, item.Model, r.Models, catalog, r.Rates});
  }
  OrderedJson reply = OrderedJson::object();
  for (auto& [id, result] : results) reply[id] = std::move(result);
  return reply;
}

}  // namespace

void handleApply(const HttpRequest& req, HttpResponse& res) {
  auto body = requestJSON(req);
  auto request = body ? decodeApply(*body) : std::nullopt;
  if (!request) return writeError(res, 400, "请求体不是合法 JSON");
  if (refuseOversizedApply(res, *request)) return;
  const std::string base = trimBase(request->Base);
  if (base.empty() || request->Key.empty() || request->Items.empty())
    return writeError(res, 400, "缺地址、密钥或客户端");
  auto catalog = fetchModels(base, request->Key);
  if (!catalog) return writeError(res, 502, "落盘前核验模型清单失败");
  if (!allModelsListed(*request, *catalog)) return writeError(res, 400, "所选模型不在当前站点清单中");

  std::map<std::string, Client> table;
  for (auto& c : allClients()) table.emplace(c.ID, std::move(c));
  if (request->DryRun) return writeJSON(res, previewReply(*request, table, base, *catalog));
  std::map<std::string, OrderedJson> results;
  AppliedStates written;              // the records of the writes, saved once at the end
  std::set<std::string> lastWritten;  // clients whose last result is a write
  for (const auto& item : request->Items) {
    auto it = table.find(item.ID);
    if (it == table.end()) {
      results[item.ID] = resultOf(fail("未知客户端"));
      continue;
    }
    Params p{base, request->Key, item.Model, request->Models, *catalog, request->Rates};
    std::vector<std::string> madePrivate;
    auto applied = writeClient(it->second, p, &madePrivate);
    results[item.ID] = resultOf(applied ? Result<std::string>(applied->Backup) : std::unexpected(applied.error()),
                                madePrivate);
    if (applied) {
      written[item.ID] = *applied;
      lastWritten.insert(item.ID);
    } else {
      lastWritten.erase(item.ID);
    }
  }
  if (auto st = written.empty() ? Status{} : recordApplied(written); !st)
    for (const auto& id : lastWritten) results[id] = resultOf(std::unexpected(st.error()));
  OrderedJson reply = OrderedJson::object();
  for (auto& [id, result] : results) reply[id] = std::move(result);
  writeJSON(res, reply);
}

}  // namespace velto
