#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      codexClient(),
      workbuddyClient(),
      kimiClient(),
      grokClient(),
      piClient(),
      codebuddyClient(),
      chatboxClient(),
  };
}

}  // namespace velto
