// The check: what a written client will itself send, read back from its
// files, tried against the relay with the smallest real request.
#include "app/operations.hpp"
#include "catalogue/probe.hpp"
#include "clients/client.hpp"
#include "clients/locate.hpp"
#include "clients/verdict.hpp"
#include "formats/mask.hpp"

namespace velto {
namespace {

const Client* findClient(const std::vector<Client>& table, const std::string& id) {
  for (const auto& c : table)
    if (c.ID == id) return &c;
  return nullptr;
}

OrderedJson textList(const std::vector<std::string>& texts) {
  OrderedJson list = OrderedJson::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

OrderedJson probeReply(const Client& client, const std::string& home) {
  clientConnection c;
  ProbeOutcome outcome;
  const clientVerdict verdict = verdictOf(client, home);
  if (const auto& connection = verdict.Connection) {
    c = *connection;
    outcome = probeRelay({c.Protocol, c.Endpoint, c.Key, c.Model, c.APIKeyHeader, c.APIKeyBeside});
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
  reply["warnings"] = textList(verdict.Remarks.Warnings);
  reply["notes"] = textList(verdict.Remarks.Notes);
  return reply;
}

}  // namespace

AppReply checkReply(const std::string& id) {
  const auto table = allClients();
  const Client* client = findClient(table, id);
  if (!client) return errorReply(400, "未知客户端");
  const std::string home = homeDir();
  if (!client->Connection || !client->Managed(home)) return errorReply(400, "该客户端尚未接入中转站，无法测试");
  return jsonReply(probeReply(*client, home));
}

}  // namespace velto
