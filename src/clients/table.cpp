#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      claudeDesktopClient(),
      codexClient(),
      opencodeClient(),
      openclawClient(),
      kimiClient(),
      grokClient(),
  };
}

}  // namespace velto
