#include "formats/json.hpp"
#include "platform/files.hpp"

namespace velto {

std::string readText(const std::string& path) {
  auto text = readFile(path);
  return text ? *text : std::string();
}

std::string walkJSONC(std::string_view text, const std::function<void(const std::string&)>& onComment) {
  if (text.find('/') == std::string_view::npos) return std::string(text);  // no comment possible
  std::string out;
  std::string comment;
  out.reserve(text.size());
  bool inComment = false, blockComment = false, escaped = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inComment) {
      comment += c;
      if (blockComment) {
        if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
          comment += '/';
          ++i;
          onComment(comment);
          comment.clear();
          inComment = false;
        }
      } else if (c == '\n') {
        onComment(comment);
        comment.clear();
        out += '\n';
        inComment = false;
      }
      continue;
    }
    if (quote) {
      out += c;
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      out += c;
      quote = c;
    } else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      inComment = true;
      blockComment = text[i + 1] == '*';
      comment.assign(text.substr(i, 2));
      ++i;
    } else {
      out += c;
    }
  }
  if (inComment) onComment(comment);
  return out;
}

std::string stripJSONC(std::string_view text) {
  return walkJSONC(text, [](const std::string&) {});
}

std::vector<std::string> extractJSONCComments(std::string_view text) {
  std::vector<std::string> comments;
  walkJSONC(text, [&](const std::string& c) { comments.push_back(c); });
  return comments;
}

std::string withLeadingComments(std::string_view oldText, const std::string& rendered) {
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
