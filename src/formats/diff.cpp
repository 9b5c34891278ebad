#include "formats/diff.hpp"

#include <algorithm>
#include <vector>

#include <dtl/dtl.hpp>

namespace velto {
namespace {

constexpr size_t kContext = 3;

using Lines = std::vector<std::string_view>;

// Lines with their line feed; the last one lacks it when the text does not end in one.
Lines splitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

struct Op {
  char mark;  // ' ', '-' or '+'
  std::string_view line;
  size_t oldBefore, newBefore;  // lines of each side before this one
};

// ' ', '-' or '+' for each line of the shortest edit from a to b.
std::string editMarks(const Lines& a, const Lines& b) {
  if (a.empty() || b.empty()) return std::string(a.size(), '-') + std::string(b.size(), '+');
  dtl::Diff<std::string_view> diff(a, b);
  diff.compose();
  std::string marks;
  for (const auto& [line, info] : diff.getSes().getSequence())
    marks += info.type == dtl::SES_ADD ? '+' : info.type == dtl::SES_DELETE ? '-' : ' ';
  return marks;
}

std::vector<Op> editScript(const Lines& a, const Lines& b) {
  // The lines both texts begin and end with are context; only those between
  // are compared, which keeps a small change in a large file cheap.
  size_t head = 0, tail = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  std::string marks(head, ' ');
  marks += editMarks(Lines(a.begin() + head, a.end() - tail), Lines(b.begin() + head, b.end() - tail));
  marks.append(tail, ' ');
  // Within each run of changes, removals come before additions.
  for (size_t k = 0; k < marks.size();) {
    size_t end = marks.find(' ', k);
    if (end == std::string::npos) end = marks.size();
    std::stable_partition(marks.begin() + k, marks.begin() + end, [](char m) { return m == '-'; });
    k = end + 1;
  }
  std::vector<Op> ops;
  ops.reserve(marks.size());
  size_t i = 0, j = 0;
  for (char mark : marks) {
    ops.push_back({mark, mark == '+' ? b[j] : a[i], i, j});
    if (mark != '+') ++i;
    if (mark != '-') ++j;
  }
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
    out += ops[k].line;
    if (!ops[k].line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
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

// The part of the two texts that a diff must look at: everything but the
// whole lines both begin and end with, less kContext of them on each side
// for the hunks' context. Found on the bytes, so that a small change in a
// large file costs no split of all its lines.
struct Window {
  size_t head = 0;         // bytes before the window, the same in both texts
  size_t tail = 0;         // bytes after it, the same in both texts
  size_t linesBefore = 0;  // lines in head
};

Window changedWindow(std::string_view a, std::string_view b) {
  Window w;
  const size_t shorter = std::min(a.size(), b.size());
  const size_t same = std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin();
  const size_t lastLF = same == 0 ? std::string_view::npos : a.rfind('\n', same - 1);
  w.head = lastLF == std::string_view::npos ? 0 : lastLF + 1;
  size_t end = 0;  // bytes both end with, within what follows head
  while (end < a.size() - w.head && end < b.size() - w.head && a[a.size() - 1 - end] == b[b.size() - 1 - end]) ++end;
  // Only whole lines: those after the first line feed of the shared end.
  const size_t lf = a.substr(a.size() - end).find('\n');
  w.tail = lf == std::string_view::npos ? 0 : end - lf - 1;
  for (size_t k = 0; k < kContext && w.head > 0; ++k) {
    const size_t before = w.head >= 2 ? a.rfind('\n', w.head - 2) : std::string_view::npos;
    w.head = before == std::string_view::npos ? 0 : before + 1;
  }
  for (size_t k = 0; k < kContext && w.tail > 0; ++k) {
    const size_t next = a.find('\n', a.size() - w.tail);
    w.tail = next == std::string_view::npos ? 0 : a.size() - next - 1;
  }
  w.linesBefore = static_cast<size_t>(std::count(a.begin(), a.begin() + w.head, '\n'));
  return w;
}

}  // namespace

std::string unifiedDiff(const std::string& path, std::string_view oldText, std::string_view newText, bool existed) {
  if (existed && oldText == newText) return "";
  if (!existed) oldText = {};
  const Window w = changedWindow(oldText, newText);
  const Lines a = splitLines(oldText.substr(w.head, oldText.size() - w.head - w.tail));
  const Lines b = splitLines(newText.substr(w.head, newText.size() - w.head - w.tail));
  std::vector<Op> ops = editScript(a, b);
  for (Op& op : ops) {
    op.oldBefore += w.linesBefore;
    op.newBefore += w.linesBefore;
  }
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
