#pragma once
// Antigravity CLI: custom models in its settings.json plus the tool's own connection file.
#include <string>

#include "catalogue/params.hpp"
#include "clients/client.hpp"

namespace velto {

// Marks the custom models this tool writes: "Velto · " (with a U+00B7 middle dot).
inline constexpr const char* kAntigravityPrefix = "Velto \u00b7 ";

std::string antigravityDir(const std::string& home);  // home/.gemini/antigravity-cli
Result<FileMap> buildAntigravity(const std::string& home, const Params& p);

}  // namespace velto
