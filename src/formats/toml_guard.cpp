// tomlGuard: the line editor must never turn a loadable file into one the
// client refuses, so every TOML writer's result is parsed before it is handed back.
#include <toml++/toml.h>

#include "formats/toml_edit.hpp"

namespace velto {
namespace {

// The parser's reason with its position, or nullopt when the text is valid TOML.
std::optional<std::string> tomlProblem(std::string_view text) {
  try {
    (void)toml::parse(text);
    return std::nullopt;
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return "第 " + std::to_string(at.line) + " 行第 " + std::to_string(at.column) + " 列，" +
           std::string(e.description());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace

Result<std::string> tomlGuard(const std::string& label, std::string_view oldText, std::string newText) {
  if (tomlProblem(oldText)) return newText;
  if (auto problem = tomlProblem(newText))
    return fail(label + " 改写后不是合法 TOML，已放弃写入：" + *problem);
  return newText;
}

}  // namespace velto
