#pragma once
// Human output: aligned columns (wide CJK characters take two) and colour
// where it helps.
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Colour only for a terminal, and never when NO_COLOR is set to anything.
bool colourWanted(int fd);

enum class Tint { None, Green, Red, Yellow, Dim, Bold };

struct Cell {
  std::string text;
  Tint tint = Tint::None;
};

struct Painter {
  bool colour = false;
  std::string paint(const std::string& text, Tint tint) const;
};

// Terminal columns of UTF-8 text: two for East Asian wide and full-width characters.
size_t displayWidth(std::string_view text);

// The header row in bold, then the rows; columns two spaces apart, no trailing blanks.
std::string renderTable(const std::vector<std::string>& header, const std::vector<std::vector<Cell>>& rows,
                        const Painter& painter);

}  // namespace velto
