#include "cli/table.hpp"

#include <algorithm>

#include "platform/env.hpp"
#include "platform/terminal.hpp"

namespace velto {

namespace {

bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

const char* codeOf(Tint tint) {
  switch (tint) {
    case Tint::Green: return "\x1b[32m";
    case Tint::Red: return "\x1b[31m";
    case Tint::Yellow: return "\x1b[33m";
    case Tint::Dim: return "\x1b[2m";
    case Tint::Bold: return "\x1b[1m";
    case Tint::None: break;
  }
  return "";
}

}  // namespace

bool colourWanted(int fd) { return isTerminal(fd) && getEnv("NO_COLOR").empty(); }

std::string Painter::paint(const std::string& text, Tint tint) const {
  if (!colour || tint == Tint::None || text.empty()) return text;
  return codeOf(tint) + text + "\x1b[0m";
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    width += wide(c) ? 2 : 1;
    i += length;
  }
  return width;
}

std::string renderTable(const std::vector<std::string>& header, const std::vector<std::vector<Cell>>& rows,
                        const Painter& painter) {
  std::vector<size_t> widths(header.size(), 0);
  for (size_t c = 0; c < header.size(); ++c) widths[c] = displayWidth(header[c]);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], displayWidth(row[c].text));
  const auto line = [&](const std::vector<Cell>& cells) {
    std::string out;
    for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
      out += painter.paint(cells[c].text, cells[c].tint);
      if (c + 1 < cells.size()) out += std::string(widths[c] - displayWidth(cells[c].text) + 2, ' ');
    }
    while (out.ends_with(' ')) out.pop_back();
    return out + "\n";
  };
  std::vector<Cell> head;
  for (const auto& h : header) head.push_back({h, Tint::Bold});
  std::string out = line(head);
  for (const auto& row : rows) out += line(row);
  return out;
}

}  // namespace velto
