// Taking the relay out of files edited line by line: TOML and dotenv.
#include <toml++/toml.h>

#include <algorithm>

#include "clients/detach_helpers.hpp"
#include "formats/text.hpp"
#include "formats/toml_edit.hpp"
#include "formats/toml_reason.hpp"

namespace velto {
namespace {

std::vector<std::string> editableLines(std::string_view text) {
  const std::vector<std::string_view> lines = linesOf(text);
  return {lines.begin(), lines.end()};
}

bool blank(std::string_view line) { return trimSpace(line).empty(); }

std::vector<std::string> nonBlankLines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : linesOf(text))
    if (!blank(line)) out.emplace_back(line);
  return out;
}

// The index of the line of a top-level key (before the first header), if any.
std::optional<size_t> topKeyLine(const std::vector<std::string>& lines, std::string_view key) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = trimSpace(lines[i]);
    if (t.empty() || t.front() == '#') continue;
    if (headerOf(t)) return std::nullopt;
    if (auto kv = splitKV(t); kv && kv->key == key) return i;
  }
  return std::nullopt;
}

// The header line of the first section of that name, and the end of its body.
std::optional<std::pair<size_t, size_t>> sectionSpan(const std::vector<std::string>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (headerOf(lines[i]) != name) continue;
    size_t end = i + 1;
    while (end < lines.size() && !headerOf(lines[end])) ++end;
    return std::pair{i, end};
  }
  return std::nullopt;
}

Status tomlParses(const std::string& text, const std::string& label) {
  try {
    (void)toml::parse(text);
    return {};
  } catch (const toml::parse_error& e) {
    return fail(label + " 不是合法 TOML：" + tomlSyntaxReason(e));
  }
}

using TextCheck = std::function<Result<std::string>(const std::string& current, std::string next)>;

Status detachLines(DetachPlan& plan, const std::string& path, const FileMap& original, const std::string& label,
                   const TextStrip& strip, const TextCheck& check) {
  auto current = readCurrent(path, label);
  if (!current) return std::unexpected(current.error());
  if (!*current) return {};
  const std::string* before = originalText(original, path);
  auto next = check(**current, strip(**current, before));
  if (!next) return std::unexpected(next.error());
  if (*next == **current) return {};
  if (before && nonBlankLines(*next) == nonBlankLines(*before)) {
    planText(plan, path, **current, *before);
  } else if (!before && nonBlankLines(*next).empty()) {
    plan.removed.push_back(path);
  } else {
    planText(plan, path, **current, std::move(*next));
  }
  return {};
}

}  // namespace

DetachStep detachTextFile(std::string path, const FileMap& original, std::string label, TextStrip strip) {
  return [=, &original](DetachPlan& plan) {
    return detachLines(plan, path, original, label, strip,
                       [](const std::string&, std::string next) -> Result<std::string> { return next; });
  };
}

DetachStep detachTOMLFile(std::string path, const FileMap& original, std::string label, TextStrip strip) {
  return [=, &original](DetachPlan& plan) {
    return detachLines(plan, path, original, label, strip,
                       [&](const std::string& current, std::string next) -> Result<std::string> {
                         if (auto readable = tomlParses(current, label); !readable)
                           return std::unexpected(readable.error());
                         return tomlGuard(label, current, std::move(next));
                       });
  };
}

std::string tomlRestoreTop(std::string_view text, const std::string* original, std::string_view key,
                           const RawTest& ours) {
  std::vector<std::string> lines = editableLines(text);
  const auto at = topKeyLine(lines, key);
  if (!at || !ours(splitKV(trimSpace(lines[*at]))->value)) return std::string(text);
  std::optional<std::string> before;
  if (original) {
    const std::vector<std::string> old = editableLines(*original);
    if (auto i = topKeyLine(old, key)) before = old[*i];
  }
  if (before) {
    lines[*at] = *before;
    return joinLines(lines);
  }
  auto line = lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  // A blank line that only parted the key lines from the first section goes with them.
  const bool leading = std::all_of(lines.begin(), line, [](const std::string& l) { return blank(l); });
  if (leading && line != lines.end() && blank(*line) && line + 1 != lines.end()) lines.erase(line);
  return joinLines(lines);
}

std::optional<std::vector<std::string>> tomlSectionBody(std::string_view text, std::string_view name) {
  const std::vector<std::string> lines = editableLines(text);
  const auto span = sectionSpan(lines, name);
  if (!span) return std::nullopt;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(span->first + 1),
                                  lines.begin() + static_cast<std::ptrdiff_t>(span->second));
}

std::string tomlWithSectionBody(std::string_view text, std::string_view name, const std::vector<std::string>& body) {
  std::vector<std::string> lines = editableLines(text);
  const auto span = sectionSpan(lines, name);
  if (!span) return std::string(text);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->first + 1),
              lines.begin() + static_cast<std::ptrdiff_t>(span->second));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(span->first + 1), body.begin(), body.end());
  return joinLines(lines);
}

}  // namespace velto
