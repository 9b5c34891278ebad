#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),  claudeDesktopClient(), codexClient(),     opencodeClient(),   openclawClient(),
      hermesClient(),      zcodeClient(),         workbuddyClient(), kimiClient(),       grokClient(),
      antigravityClient(), dshClient(),           piClient(),        minimaxCodeClient(), qwenClient(),
      codebuddyClient(),   chatboxClient(),       traeClient(),
  };
}

}  // namespace velto
