#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      codexClient(),
      hermesClient(),
      kimiClient(),
      grokClient(),
      dshClient(),
      minimaxCodeClient(),
      qwenClient(),
      traeClient(),
  };
}

}  // namespace velto
