// The check endpoint: what a written client will itself send, read back from
// its files, tried against the relay with the smallest real request.
#include "catalogue/probe.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "formats/mask.hpp"
#include "formats/record.hpp"
#include "service/handlers.hpp"
#include "service/reply.hpp"

namespace velto {
namespace {

const Client* findClient(const std::vector<Client>& table, const std::string& id) {
  for (const auto& c : table)
    if (c.ID == id) return &c;
  return nullptr;
}

OrderedJson warningsOf(const Client& client, const std::string& home) {
  OrderedJson list = OrderedJson::array();
  if (client.Warnings)
    for (const auto& warning : client.Warnings(home)) list.push_back(warning);
  return list;
}

OrderedJson checkReply(const Client& client, const std::string& home) {
  clientConnection c;
  ProbeOutcome outcome;
  if (auto connection = client.Connection(home)) {
    c = *connection;
    outcome = probeRelay({c.Protocol, c.Endpoint, c.Key, c.Model, c.APIKeyHeader});
  } else {
    outcome.Message = connection.error().message;
  }
  OrderedJson reply = OrderedJson::object();
  reply["id"] = client.ID;
  reply["protocol"] = c.Protocol;
  reply["base"] = c.Base;
  reply["model"] = c.Model;
  reply["key"] = c.Key.empty() ? "" : maskKey(c.Key);
  reply["status"] = outcome.Status;
  reply["ms"] = outcome.Ms;
  reply["message"] = outcome.Message;
  reply["ok"] = outcome.Ok;
  reply["warnings"] = warningsOf(client, home);
  return reply;
}

}  // namespace

void handleCheck(const HttpRequest& req, HttpResponse& res) {
  auto body = requestJSON(req);
  std::string id;
  if (!body || !(body->is_object() || body->is_null()) || (body->is_object() && !readString(*body, "id", id)))
    return writeError(res, 400, "请求体不是合法 JSON");
  const auto table = allClients();
  const Client* client = findClient(table, id);
  if (!client) return writeError(res, 400, "未知客户端");
  const std::string home = homeDir();
  if (!client->Connection || !client->Managed(home))
    return writeError(res, 400, "该客户端尚未接入中转站，无法测试");
  writeJSON(res, checkReply(*client, home));
}

}  // namespace velto
