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

namespace {

void inLineEndsOnDisk(FileMap& files) {
  for (auto& [path, text] : files)
    if (auto current = readFile(path)) text = inLineEndsOf(*current, std::move(text));
}

}  // namespace

Client keepingLineEnds(Client client) {
  client.Build = [build = std::move(client.Build)](const std::string& home, const Params& p) -> Result<FileMap> {
    auto files = build(home, p);
    if (files) inLineEndsOnDisk(*files);
    return files;
  };
  if (client.Detach)
    client.Detach = [detach = std::move(client.Detach)](const std::string& home,
                                                        const FileMap& original) -> Result<DetachPlan> {
      auto plan = detach(home, original);
      if (plan) inLineEndsOnDisk(plan->files);
      return plan;
    };
  return client;
}

}  // namespace velto
