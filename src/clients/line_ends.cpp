#include "clients/line_ends.hpp"

#include "platform/files.hpp"

namespace velto {

std::string inLineEndsOf(std::string_view current, std::string text) {
  const size_t lf = current.find('\n');
  if (lf == std::string_view::npos || lf == 0 || current[lf - 1] != '\r') return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

Client keepingLineEnds(Client client) {
  client.Build = [build = std::move(client.Build)](const std::string& home, const Params& p) -> Result<FileMap> {
    auto files = build(home, p);
    if (!files) return files;
    for (auto& [path, text] : *files)
      if (auto current = readFile(path)) text = inLineEndsOf(*current, std::move(text));
    return files;
  };
  return client;
}

}  // namespace velto
