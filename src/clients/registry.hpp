#pragma once
// One constructor per client file; the table lists them in their fixed order.
#include "clients/client.hpp"

namespace velto {

Client claudeCodeClient();
Client codexClient();
Client hermesClient();
Client workbuddyClient();
Client kimiClient();
Client grokClient();
Client dshClient();
Client piClient();
Client minimaxCodeClient();
Client qwenClient();
Client codebuddyClient();
Client chatboxClient();
Client traeClient();

}  // namespace velto
