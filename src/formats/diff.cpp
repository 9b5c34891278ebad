#include "formats/diff.hpp"

#include <algorithm>
#include <vector>

#include <dtl/dtl.hpp>

namespace velto {
namespace {

constexpr size_t kContext = 3;

// Lines with their line feed; the last one lacks it when the text does not end in one.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

struct Op {
  char mark;  // ' ', '-' or '+'
  const std::string* line;
  size_t oldBefore, newBefore;  // lines of each side before this one
};

std::vector<Op> editScript(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<Op> ops;
  size_t i = 0, j = 0;
  auto push = [&](char mark) {
    const std::string* line = mark == '+' ? &b[j] : &a[i];
    ops.push_back({mark, line, i, j});
    if (mark != '+') ++i;
    if (mark != '-') ++j;
  };
  if (a.empty() || b.empty()) {
    while (i < a.size()) push('-');
    while (j < b.size()) push('+');
    return ops;
  }
  dtl::Diff<std::string> diff(a, b);
  diff.compose();
  std::string marks;
  for (const auto& [line, info] : diff.getSes().getSequence())
    marks += info.type == dtl::SES_ADD ? '+' : info.type == dtl::SES_DELETE ? '-' : ' ';
  // Within each run of changes, removals come before additions.
  for (size_t k = 0; k < marks.size();) {
    size_t end = marks.find(' ', k);
    if (end == std::string::npos) end = marks.size();
    std::stable_partition(marks.begin() + k, marks.begin() + end, [](char m) { return m == '-'; });
    k = end + 1;
  }
  for (char mark : marks) push(mark);
  return ops;
}

// "start,count" as unified diffs write it: the count left out when it is 1,
// and an empty side numbered by the line before it.
std::string range(size_t before, size_t count) {
  if (count == 1) return std::to_string(before + 1);
  return std::to_string(count == 0 ? before : before + 1) + "," + std::to_string(count);
}

void writeHunk(std::string& out, const std::vector<Op>& ops, size_t from, size_t to) {
  size_t oldCount = 0, newCount = 0;
  for (size_t k = from; k < to; ++k) {
    if (ops[k].mark != '+') ++oldCount;
    if (ops[k].mark != '-') ++newCount;
  }
  out += "@@ -" + range(ops[from].oldBefore, oldCount) + " +" + range(ops[from].newBefore, newCount) + " @@\n";
  for (size_t k = from; k < to; ++k) {
    out += ops[k].mark;
    out += *ops[k].line;
    if (!ops[k].line->ends_with('\n')) out += "\n\\ No newline at end of file\n";
  }
}

// The end of the hunk whose first change is at `change`: changes closer than
// twice the context share one hunk.
size_t hunkEnd(const std::vector<Op>& ops, size_t change) {
  size_t last = change;
  for (size_t k = change + 1; k < ops.size(); ++k) {
    if (ops[k].mark == ' ') {
      if (k - last > 2 * kContext) break;
      continue;
    }
    last = k;
  }
  return std::min(ops.size(), last + 1 + kContext);
}

}  // namespace

std::string unifiedDiff(const std::string& path, std::string_view oldText, std::string_view newText, bool existed) {
  if (existed && oldText == newText) return "";
  if (!existed) oldText = {};
  const std::vector<std::string> a = splitLines(oldText), b = splitLines(newText);
  const std::vector<Op> ops = editScript(a, b);
  std::string out = "--- " + (existed ? path : std::string("/dev/null")) + "\n+++ " + path + "\n";
  for (size_t k = 0; k < ops.size();) {
    if (ops[k].mark == ' ') {
      ++k;
      continue;
    }
    const size_t from = k >= kContext ? k - kContext : 0;
    const size_t to = hunkEnd(ops, k);
    writeHunk(out, ops, from, to);
    k = to;
  }
  return out;
}

}  // namespace velto
