#pragma once
// One constructor per client file; the table lists them in their fixed order.
#include "clients/client.hpp"

namespace velto {

Client claudeCodeClient();
Client claudeDesktopClient();
Client codexClient();
Client opencodeClient();
Client openclawClient();
Client hermesClient();
Client zcodeClient();
Client workbuddyClient();
Client kimiClient();
Client grokClient();
Client antigravityClient();
Client dshClient();
Client piClient();
Client minimaxCodeClient();
Client qwenClient();
Client codebuddyClient();
Client chatboxClient();
Client traeClient();

}  // namespace velto
