#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      claudeDesktopClient(),
      codexClient(),
      kimiClient(),
      grokClient(),
  };
}

}  // namespace velto
