#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      codexClient(),
      hermesClient(),
      workbuddyClient(),
      kimiClient(),
      grokClient(),
      dshClient(),
      piClient(),
      minimaxCodeClient(),
      qwenClient(),
      codebuddyClient(),
      chatboxClient(),
      traeClient(),
  };
}

}  // namespace velto
