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

checkResult probeClient(const Client& client, const std::string& home) {
  clientConnection c;
  ProbeOutcome outcome;
  const clientVerdict verdict = verdictOf(client, home);
  if (const auto& connection = verdict.Connection) {
    c = *connection;
    outcome = probeRelay({c.Protocol, c.Endpoint, c.Key, c.Model, c.APIKeyHeader, c.APIKeyBeside});
  } else {
    outcome.Message = connection.error().message;
  }
  // The base leaves the program: as the client's files give it, it may carry a
  // password or a key of its own.
  return {client.ID, c.Protocol, maskAddress(c.Base), c.Model, c.Key.empty() ? "" : maskKey(c.Key),
          outcome.Status, outcome.Ms, outcome.Message, outcome.Ok, verdict.Remarks.Warnings, verdict.Remarks.Notes};
}

}  // namespace

AppResult<checkResult> checkClient(const std::string& id) {
  const auto table = allClients();
  const Client* client = findClient(table, id);
  if (!client) return appError(ErrorKind::BadRequest, "未知客户端");
  const std::string home = homeDir();
  if (!client->Connection || !client->Managed(home))
    return appError(ErrorKind::BadRequest, "该客户端尚未接入中转站，无法测试");
  return probeClient(*client, home);
}

}  // namespace velto
