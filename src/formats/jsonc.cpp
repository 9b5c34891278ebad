#include <array>

#include "formats/json.hpp"
#include "platform/files.hpp"

namespace velto {

std::string readText(const std::string& path) {
  auto text = readFile(path);
  return text ? *text : std::string();
}

namespace {

// The end of the string that opens at text[start] with `quote`: just past its
// closing quote, or the end of the text. A backslash hides the byte after it.
size_t stringEnd(std::string_view text, size_t start, char quote) {
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == quote) return i + 1;
    if (text[i] == '\\') ++i;
  }
  return text.size();
}

// Bytes that end a run of plain text: quotes and the slash.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  stops['"'] = stops['\''] = stops['/'] = true;
  return stops;
}();

// The next quote or slash from i on, or the end of the text.
size_t nextStop(std::string_view text, size_t i) {
  while (i < text.size() && !kStops[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// The comment that opens at text[start]: a line comment up to and with its
// line feed (which stays in the text), a block comment up to and with "*/";
// either runs to the end of the text when it is not closed. Gives where the
// text goes on.
size_t takeComment(std::string_view text, size_t start, std::string* out,
                   const std::function<void(const std::string&)>& onComment) {
  const bool block = text[start + 1] == '*';
  size_t end = block ? text.find("*/", start + 2) : text.find('\n', start + 2);
  end = end == std::string_view::npos ? text.size() : end + (block ? 2 : 1);
  onComment(std::string(text.substr(start, end - start)));
  if (out && !block && text[end - 1] == '\n') *out += '\n';
  return end;
}

// The walk; the text without its comments goes to `out` unless that is null.
void walk(std::string_view text, std::string* out, const std::function<void(const std::string&)>& onComment) {
  auto keep = [&](size_t from, size_t to) {
    if (out) out->append(text.substr(from, to - from));
  };
  for (size_t i = 0; i < text.size();) {
    const size_t stop = nextStop(text, i);
    keep(i, stop);
    i = stop;
    if (i == text.size()) break;
    if (text[i] != '/') {
      const size_t end = stringEnd(text, i, text[i]);
      keep(i, end);
      i = end;
    } else if (i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      i = takeComment(text, i, out, onComment);
    } else {
      keep(i, i + 1);
      ++i;
    }
  }
}

}  // namespace

std::string walkJSONC(std::string_view text, const std::function<void(const std::string&)>& onComment) {
  if (text.find('/') == std::string_view::npos) return std::string(text);  // no comment possible
  std::string out;
  out.reserve(text.size());
  walk(text, &out, onComment);
  return out;
}

std::string stripJSONC(std::string_view text) {
  return walkJSONC(text, [](const std::string&) {});
}

std::vector<std::string> extractJSONCComments(std::string_view text) {
  std::vector<std::string> comments;
  if (text.find('/') != std::string_view::npos)
    walk(text, nullptr, [&](const std::string& c) { comments.push_back(c); });
  return comments;
}

std::string withLeadingComments(std::string_view oldText, std::string rendered) {
  auto comments = extractJSONCComments(oldText);
  if (comments.empty()) return rendered;
  std::string out;
  for (size_t i = 0; i < comments.size(); ++i) {
    if (i) out += '\n';
    out += comments[i];
    // A block comment the old file left open would swallow the rendered text.
    const std::string& c = comments[i];
    if (c.starts_with("/*") && (c.size() < 4 || !c.ends_with("*/"))) out += "*/";
  }
  out += '\n';
  out += rendered;
  return out;
}

}  // namespace velto
