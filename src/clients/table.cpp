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
      kimiClient(),
      grokClient(),
      antigravityClient(),
  };
}

}  // namespace velto
