#pragma once
// What a written client will do when it is started from the user's shell:
// which files it reads, what it sends to the relay, and what to tell the user.
#include <string>
#include <vector>

#include "clients/client.hpp"
#include "clients/overrides.hpp"

namespace velto {

struct clientVerdict {
  // The request the client will send, or why it sends none to the relay.
  Result<clientConnection> Connection;
  clientRemarks Remarks;
};

// For the check: asks the client's Connection and Remarks with the variables
// where it starts in effect. When those make it read none of the files we
// wrote and what it reads there does not lead to the relay, the connection
// fails with "<client> 会读 <path>（来自 <variable>，<place>），那里没有中转站的设置".
clientVerdict verdictOf(const Client& c, const std::string& home);

// For the scan: the remarks alone, for the findings given and the client's files.
clientRemarks remarksOf(const Client& c, const std::string& home, const std::vector<foundOverride>& found);

// What the scan and a write tell about a client: where its variables are set,
// and what those and its own settings make it do.
struct clientFindings {
  std::vector<foundOverride> Overrides;
  clientRemarks Remarks;
};
clientFindings findingsOf(const Client& c, const std::string& home);

}  // namespace velto
