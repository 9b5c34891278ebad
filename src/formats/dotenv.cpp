#include "formats/dotenv.hpp"

#include <vector>

namespace velto {
namespace {

constexpr std::string_view whitespace = " \t\r\n\v\f";

std::string_view trim(std::string_view line) {
  size_t start = line.find_first_not_of(whitespace);
  if (start == std::string_view::npos) return {};
  size_t end = line.find_last_not_of(whitespace);
  return line.substr(start, end - start + 1);
}

}  // namespace

std::string envWithKV(std::string_view text, std::string_view name, std::string_view value) {
  std::string prefix = std::string(name) + "=";
  std::vector<std::string_view> kept;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!trim(line).starts_with(prefix)) kept.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();
  std::string out;
  for (auto line : kept) {
    out += line;
    out += '\n';
  }
  out += prefix;
  out += value;
  out += '\n';
  return out;
}

}  // namespace velto
