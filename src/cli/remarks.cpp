// What the scan, a check and a write tell about a client beside its outcome.
#include "cli/console.hpp"

namespace velto {

std::string overridesText(const std::vector<foundOverride>& found) {
  std::string text;
  for (const auto& o : found) text += (text.empty() ? "" : "、") + o.Name + "（" + overridePlace(o) + "）";
  return text;
}

void printRemarks(const std::string& id, const std::vector<std::string>& warnings,
                  const std::vector<std::string>& notes, const Console& console) {
  for (const auto& line : warnings) console.out << console.painter.paint(id + "：" + line, Tint::Yellow) << "\n";
  for (const auto& line : notes) console.out << console.painter.paint(id + "：注：" + line, Tint::Dim) << "\n";
}

}  // namespace velto
