#include "platform/powershell_tokens.hpp"

#include <algorithm>
#include <cctype>

#include "platform/utf8_encode.hpp"

namespace velto::powershell {
namespace {

std::string fromUTF16(std::string_view bytes, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xd800 && cp < 0xdc00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xdc00 && low < 0xe000) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        i += 2;
      }
    }
    appendUTF8(out, cp);
  }
  return out;
}

// Windows PowerShell's `>` and Out-File write UTF-16 with a mark; editors often
// put a UTF-8 mark in front.
std::string decoded(std::string_view script) {
  if (script.starts_with("\xef\xbb\xbf")) return std::string(script.substr(3));
  if (script.starts_with("\xff\xfe")) return fromUTF16(script.substr(2), false);
  if (script.starts_with("\xfe\xff")) return fromUTF16(script.substr(2), true);
  return std::string(script);
}

class lexer {
 public:
  explicit lexer(std::string text) : s_(std::move(text)) {}

  std::vector<token> run() {
    while (skipBlank()) next();
    return std::move(out_);
  }

 private:
  std::string s_;
  size_t i_ = 0;
  int line_ = 1;
  std::vector<token> out_;

  char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
  void emit(tokenKind kind, std::string text, int line) { out_.push_back({kind, std::move(text), line}); }

  // Skips spaces and line continuations; false at the end of the text.
  bool skipBlank() {
    for (;;) {
      const char c = at(i_);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        ++i_;
      } else if (c == '`' && (at(i_ + 1) == '\n' || (at(i_ + 1) == '\r' && at(i_ + 2) == '\n'))) {
        i_ = s_.find('\n', i_) + 1;
        ++line_;
      } else {
        return i_ < s_.size();
      }
    }
  }

  // Moves past text[i_] and counts the line it ends.
  char take() {
    const char c = s_[i_++];
    if (c == '\n') ++line_;
    return c;
  }

  void next() {
    const char c = at(i_), d = at(i_ + 1);
    const int line = line_;
    if (c == '\n' || c == ';') {
      take();
      emit(tokenKind::end, std::string(1, c), line);
    } else if (c == '#') {
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    } else if (c == '<' && d == '#') {
      blockComment();
    } else if (c == '\'') {
      ++i_;
      emit(tokenKind::single, singleQuoted(), line);
    } else if (c == '"') {
      ++i_;
      emit(tokenKind::doubled, doubleQuoted(), line);
    } else if (c == '@' && (d == '\'' || d == '"') && hereStringOpens(i_ + 2)) {
      hereString(d, line);
    } else if (c == '@' && d == '{') {
      i_ += 2;
      emit(tokenKind::open, "@{", line);
    } else if ((c == '@' || c == '$') && d == '(') {
      ++i_;
      emit(tokenKind::group, balanced(), line);
    } else if (c == '$') {
      ++i_;
      emit(tokenKind::variable, variableName(), line);
    } else if (c == '{' || c == '}') {
      ++i_;
      emit(c == '{' ? tokenKind::open : tokenKind::close, std::string(1, c), line);
    } else if (c == '(' || c == ')' || c == ',' || c == '=') {
      ++i_;
      emit(tokenKind::op, std::string(1, c), line);
    } else if (d == '=' && std::string_view("+-*/%").find(c) != std::string_view::npos) {
      i_ += 2;
      emit(tokenKind::op, std::string{c, '='}, line);
    } else {
      emit(tokenKind::word, word(), line);
    }
  }

  void blockComment() {
    const size_t close = s_.find("#>", i_ + 2);
    const size_t end = close == std::string::npos ? s_.size() : close + 2;
    while (i_ < end) take();
  }

  std::string singleQuoted() {
    std::string text;
    while (i_ < s_.size()) {
      const char c = take();
      if (c != '\'') {
        text += c;
      } else if (at(i_) == '\'') {
        text += take();
      } else {
        break;
      }
    }
    return text;
  }

  // The text up to the closing quote, as written: `x escapes and "" stay for
  // the expansion; a $( … ) inside is copied whole, quotes and all.
  std::string doubleQuoted() {
    std::string text;
    while (i_ < s_.size()) {
      const char c = at(i_);
      if (c == '`' && i_ + 1 < s_.size()) {
        text += take();
        text += take();
      } else if (c == '"' && at(i_ + 1) == '"') {
        text += take();
        text += take();
      } else if (c == '"') {
        ++i_;
        break;
      } else if (c == '$' && at(i_ + 1) == '(') {
        text += '$';
        ++i_;
        text += balanced();
      } else {
        text += take();
      }
    }
    return text;
  }

  bool hereStringOpens(size_t k) const {
    while (at(k) == ' ' || at(k) == '\t' || at(k) == '\r') ++k;
    return at(k) == '\n';
  }

  // @'…'@ and @"…"@: the lines between the opening line and the line that
  // starts with the closing quote and @.
  void hereString(char quote, int line) {
    i_ = s_.find('\n', i_);
    take();
    std::string text;
    const std::string close = std::string(1, quote) + "@";
    while (i_ < s_.size()) {
      const size_t lineEnd = std::min(s_.find('\n', i_), s_.size());
      if (std::string_view(s_).substr(i_).starts_with(close)) {
        i_ += close.size();
        break;
      }
      text.append(s_, i_, lineEnd - i_);
      while (i_ < lineEnd) ++i_;
      if (i_ < s_.size()) text += take();
    }
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    emit(quote == '\'' ? tokenKind::single : tokenKind::doubled, std::move(text), line);
  }

  // From an opening parenthesis to its match, with the strings inside.
  std::string balanced() {
    std::string text;
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = at(i_);
      if (c == '\'' || c == '"') {
        ++i_;
        text += c + (c == '\'' ? singleQuoted() : doubleQuoted()) + c;
        continue;
      }
      text += take();
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) break;
    }
    return text;
  }

  // After the $: {…} whole, else a name with an optional scope (env:X), or
  // one of the special variables $$, $? and $^.
  std::string variableName() {
    std::string name;
    if (at(i_) == '{') {
      ++i_;
      while (i_ < s_.size() && at(i_) != '}') name += take();
      ++i_;
      return name;
    }
    if (at(i_) == '$' || at(i_) == '?' || at(i_) == '^') return std::string(1, take());
    while (isNameChar(at(i_))) name += take();
    if (at(i_) == ':' && isNameChar(at(i_ + 1))) {
      name += take();
      while (isNameChar(at(i_))) name += take();
    }
    return name;
  }

  std::string word() {
    std::string text;
    while (i_ < s_.size()) {
      const char c = at(i_);
      if (std::string_view(" \t\r\n;(){},=").find(c) != std::string_view::npos) break;
      text += take();
    }
    return text;
  }
};

}  // namespace

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::vector<token> tokensOf(std::string_view script) { return lexer(decoded(script)).run(); }

}  // namespace velto::powershell
