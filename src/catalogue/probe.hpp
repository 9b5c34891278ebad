#pragma once
// The smallest real request a client would send to the relay: one short user
// message with the smallest output cap, no streaming.
#include <string>

#include "catalogue/fetch.hpp"

namespace velto {

struct ProbeTarget {
  std::string Protocol;  // "anthropic-messages", "openai-responses" or "openai-chat"
  std::string Endpoint;  // the full address the request goes to
  std::string Key;
  std::string Model;
  bool APIKeyHeader = false;  // anthropic: x-api-key instead of Authorization: Bearer
  std::string APIKeyBeside;   // anthropic: also sent as x-api-key beside the bearer token
};

struct ProbeOutcome {
  long Status = 0;      // the relay's HTTP status; 0 when no reply arrived
  long long Ms = 0;     // from sending to the end of the reply
  std::string Message;  // "" on a 2xx; the reply's first line; the transport error when Status is 0
  bool Ok = false;      // a 2xx status
};

// The request body for the protocol (exposed for the tests).
std::string probeBody(const ProbeTarget& target);

// Sends the request within options' time limit. The keys go only into their
// headers. A redirect to the same scheme, host and port is followed as a
// browser's fetch would (the key headers kept); one to anywhere else fails
// with "中转站把请求转到了 <host>，密钥不会跟过去", since the client's HTTP
// library drops the Authorization header there.
ProbeOutcome probeRelay(const ProbeTarget& target, const FetchOptions& options = {});

}  // namespace velto
