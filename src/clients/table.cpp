#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  return {
      claudeCodeClient(),
      codexClient(),
      kimiClient(),
      grokClient(),
  };
}

}  // namespace velto
