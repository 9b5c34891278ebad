#include "clients/line_ends.hpp"
#include "clients/registry.hpp"

namespace velto {

std::vector<Client> allClients() {
  std::vector<Client> table = {
      claudeCodeClient(),  claudeDesktopClient(), codexClient(),     opencodeClient(),   openclawClient(),
      hermesClient(),      zcodeClient(),         workbuddyClient(), kimiClient(),       grokClient(),
      antigravityClient(), dshClient(),           piClient(),        minimaxCodeClient(), qwenClient(),
      codebuddyClient(),   chatboxClient(),       traeClient(),
  };
  for (auto& client : table) client = keepingLineEnds(std::move(client));
  return table;
}

const Client* findClient(const std::vector<Client>& table, const std::string& id) {
  for (const auto& c : table)
    if (c.ID == id) return &c;
  return nullptr;
}

}  // namespace velto
