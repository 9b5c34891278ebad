#pragma once
// Unified diffs of a client file's current text against the text a write would
// put there, for the preview.
#include <string>
#include <string_view>

namespace velto {

// A unified diff with three lines of context: "--- path" ("--- /dev/null" when
// the file does not exist yet) and "+++ path" headers, then the hunks. A line
// without a final line feed is followed by "\ No newline at end of file".
// Empty when the file exists and the texts are equal.
std::string unifiedDiff(const std::string& path, std::string_view oldText, std::string_view newText, bool existed);

}  // namespace velto
