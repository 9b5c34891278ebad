#include "formats/text.hpp"

#include <cctype>

namespace velto {

std::string trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  auto start = s.find_first_not_of(ws);
  if (start == std::string_view::npos) return {};
  return std::string(s.substr(start, s.find_last_not_of(ws) - start + 1));
}

std::string trimBase(std::string_view base) {
  std::string out = trimSpace(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace velto
