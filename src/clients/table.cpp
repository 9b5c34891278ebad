#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      claudeDesktopClient(),
      codexClient(),
      opencodeClient(),
      openclawClient(),
      zcodeClient(),
      workbuddyClient(),
      kimiClient(),
      grokClient(),
      antigravityClient(),
      piClient(),
      codebuddyClient(),
      chatboxClient(),
  };
}

}  // namespace velto
