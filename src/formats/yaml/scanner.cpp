#include "formats/yaml/scanner.hpp"

#include <algorithm>
#include <string>

#include "formats/yaml/text.hpp"

namespace velto::yaml {
namespace {

struct ScanFailure {
  Mark mark;
  std::string reason;
};

struct SimpleKey {
  bool possible = false;
  bool required = false;
  size_t tokenNumber = 0;
  Mark mark;
};

constexpr int maxFlowDepth = 1000;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : in_(text) {}

  Scanned run() {
    tokens_.reserve(in_.size() / 4 + 16);
    skipBOM();
    fetchStreamStart();
    while (!streamEnded_) fetchNextToken();
    return {std::move(tokens_), std::move(lines_)};
  }

 private:
  std::string_view in_;
  Mark m_;
  std::vector<Token> tokens_;
  std::vector<CommentLine> lines_;
  std::vector<int> indents_;
  int indent_ = -1;
  int flowLevel_ = 0;
  bool simpleKeyAllowed_ = false;
  std::vector<SimpleKey> simpleKeys_;
  size_t settled_ = 0;
  bool streamEnded_ = false;
  // Column where the current line's content starts, for tab checks.
  int lastContentLine_ = -1;  // last line that held a token

  [[noreturn]] void error(const std::string& reason) { throw ScanFailure{m_, reason}; }
  [[noreturn]] void errorAt(const Mark& mark, const std::string& reason) { throw ScanFailure{mark, reason}; }

  char at(size_t k = 0) const { return m_.index + k < in_.size() ? in_[m_.index + k] : '\0'; }
  bool eof(size_t k = 0) const { return m_.index + k >= in_.size(); }
  bool isBreak(size_t k = 0) const { char c = at(k); return !eof(k) && (c == '\n' || c == '\r'); }
  bool isBlank(size_t k = 0) const { char c = at(k); return !eof(k) && (c == ' ' || c == '\t'); }
  bool isBlankZ(size_t k = 0) const { return eof(k) || isBlank(k) || isBreak(k); }
  bool isBreakZ(size_t k = 0) const { return eof(k) || isBreak(k); }

  void skipBOM() {
    if (in_.starts_with("\xEF\xBB\xBF")) m_.index = 3;
  }

  // Bytes of the character at the mark; a byte that does not start a valid
  // UTF-8 sequence is a character of its own.
  size_t width() const {
    size_t i = m_.index;
    nextCodePoint(in_, i);
    return i - m_.index;
  }
  void skip() {
    m_.index += width();
    ++m_.column;
  }
  void skipLine() {
    if (at() == '\r' && at(1) == '\n') m_.index += 2;
    else m_.index += 1;
    ++m_.line;
    m_.column = 0;
  }
  void read(std::string& out) {
    size_t w = width();
    out.append(in_.substr(m_.index, w));
    m_.index += w;
    ++m_.column;
  }
  void readLine(std::string& out) {
    skipLine();
    out.push_back('\n');
  }

  Token& push(Tok type, Mark start, Mark end) {
    tokens_.push_back(Token{type, start, end, {}, {}, YamlStyle::Plain, {}});
    lastContentLine_ = end.line;
    return tokens_.back();
  }

  // ---- simple keys ----
  // Keys deeper in the stack were saved earlier, so the stale ones form the
  // bottom of the stack; settled_ counts the bottom entries known to be dead.
  void staleSimpleKeys() {
    settled_ = std::min(settled_, simpleKeys_.size());
    for (size_t i = settled_; i < simpleKeys_.size(); ++i) {
      auto& key = simpleKeys_[i];
      if (key.possible) {
        if (key.mark.line == m_.line && key.mark.index + 1024 >= m_.index) break;
        if (key.required) errorAt(key.mark, "找不到预期的 ':'");
        key.possible = false;
      }
      if (i == settled_) ++settled_;
    }
  }
  void saveSimpleKey() {
    bool required = flowLevel_ == 0 && indent_ == m_.column;
    if (simpleKeyAllowed_) {
      settled_ = std::min(settled_, simpleKeys_.size() - 1);
      removeSimpleKey();
      simpleKeys_.back() = SimpleKey{true, required, tokens_.size(), m_};
    }
  }
  void removeSimpleKey() {
    auto& key = simpleKeys_.back();
    if (key.possible && key.required) errorAt(key.mark, "找不到预期的 ':'");
    key.possible = false;
  }
  void increaseFlowLevel() {
    simpleKeys_.push_back({});
    if (++flowLevel_ > maxFlowDepth) error("嵌套层数过多");
  }
  void decreaseFlowLevel() {
    if (flowLevel_ > 0) {
      --flowLevel_;
      simpleKeys_.pop_back();
    }
  }

  // ---- indentation ----
  void rollIndent(int column, size_t number, Tok type, Mark mark, bool insert) {
    if (flowLevel_ > 0) return;
    if (indent_ < column) {
      checkNoTabBefore(mark);
      indents_.push_back(indent_);
      if (indents_.size() > static_cast<size_t>(maxFlowDepth)) error("嵌套层数过多");
      indent_ = column;
      Token token{type, mark, mark, {}, {}, YamlStyle::Plain, {}};
      if (insert) tokens_.insert(tokens_.begin() + static_cast<std::ptrdiff_t>(number), std::move(token));
      else tokens_.push_back(std::move(token));
    }
  }
  void unrollIndent(int column) {
    if (flowLevel_ > 0) return;
    while (indent_ > column) {
      tokens_.push_back(Token{Tok::BlockEnd, m_, m_, {}, {}, YamlStyle::Plain, {}});
      indent_ = indents_.back();
      indents_.pop_back();
    }
  }

  // ---- dispatch ----
  void fetchStreamStart() {
    indent_ = -1;
    simpleKeys_.push_back({});
    simpleKeyAllowed_ = true;
    push(Tok::StreamStart, m_, m_);
    lastContentLine_ = -1;
  }

  void fetchNextToken() {
    scanToNextToken();
    staleSimpleKeys();
    unrollIndent(m_.column);
    if (eof()) return fetchStreamEnd();
    char c = at();
    if (m_.column == 0 && c == '%') return fetchDirective();
    if (m_.column == 0 && isDocumentMarker('-')) return fetchDocumentIndicator(Tok::DocumentStart);
    if (m_.column == 0 && isDocumentMarker('.')) return fetchDocumentIndicator(Tok::DocumentEnd);
    checkFlowIndent();
    if (c == '[') return fetchFlowCollectionStart(Tok::FlowSequenceStart);
    if (c == '{') return fetchFlowCollectionStart(Tok::FlowMappingStart);
    if (c == ']') return fetchFlowCollectionEnd(Tok::FlowSequenceEnd);
    if (c == '}') return fetchFlowCollectionEnd(Tok::FlowMappingEnd);
    if (c == ',') return fetchFlowEntry();
    if (c == '-' && isBlankZ(1)) return fetchBlockEntry();
    if (c == '?' && isBlankZ(1)) return fetchKey();
    if (c == ':' && (isBlankZ(1) || (flowLevel_ > 0 && (isFlowIndicator(at(1)) || adjacentValue()))))
      return fetchValue();
    if (c == '*') return fetchAnchor(Tok::Alias);
    if (c == '&') return fetchAnchor(Tok::Anchor);
    if (c == '!') return fetchTag();
    if (c == '|' && flowLevel_ == 0) return fetchBlockScalar(true);
    if (c == '>' && flowLevel_ == 0) return fetchBlockScalar(false);
    if (c == '\'') return fetchFlowScalar(true);
    if (c == '"') return fetchFlowScalar(false);
    if (startsPlain()) return fetchPlainScalar();
    error("无法识别的字符");
  }

  static bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

  // In flow context ':' right after a quoted scalar or a flow collection is a value indicator.
  bool adjacentValue() const {
    if (tokens_.empty()) return false;
    const Token& last = tokens_.back();
    return (last.type == Tok::Scalar && (last.style == YamlStyle::SingleQuoted || last.style == YamlStyle::DoubleQuoted)) ||
           last.type == Tok::FlowSequenceEnd || last.type == Tok::FlowMappingEnd;
  }

  bool isDocumentMarker(char c) const { return at() == c && at(1) == c && at(2) == c && isBlankZ(3); }

  bool startsPlain() const {
    char c = at();
    if (isBlankZ()) return false;
    static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
    if (indicators.find(c) == std::string_view::npos) return true;
    if (c == '-' || c == '?' || c == ':') {
      if (isBlankZ(1)) return false;
      return !(flowLevel_ > 0 && isFlowIndicator(at(1)));
    }
    return false;
  }

  // Lines inside a flow collection are indented (with spaces) past the block around it.
  void checkFlowIndent() {
    if (flowLevel_ == 0 || !lineStartsHere()) return;
    size_t i = m_.index;
    while (i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t')) --i;
    int spaces = 0;
    while (i + static_cast<size_t>(spaces) < m_.index && in_[i + static_cast<size_t>(spaces)] == ' ') ++spaces;
    if (spaces <= indent_) error("流式集合的续行缩进不足");
  }
  // A block collection never starts after a tab.
  void checkNoTabBefore(const Mark& mark) {
    for (size_t i = mark.index; i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t'); --i)
      if (in_[i - 1] == '\t') errorAt(mark, "缩进中不能使用制表符");
  }
  bool lineStartsHere() const {
    size_t i = m_.index;
    while (i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t')) --i;
    return i == 0 || in_[i - 1] == '\n' || in_[i - 1] == '\r';
  }

  void scanToNextToken() {
    for (;;) {
      bool lineStart = m_.column == 0;
      while (at() == ' ' || at() == '\t') {
        skip();
      }
      if (at() == '#') {
        if (m_.index > 0 && !lineStartsHere() && !isBlankBefore()) error("注释前必须有空白");
        readComment();
      }
      if (!isBreak()) break;
      if (lineStart && lineStartsHere() && !lineHasComment()) lines_.push_back(CommentLine{m_.line, -1, {}});
      skipLine();
      if (flowLevel_ == 0) simpleKeyAllowed_ = true;
    }
  }
  // Blank lines that a scalar consumed while looking for its end.
  void recordBlankLines(size_t count) {
    for (size_t k = count; k > 0; --k) lines_.push_back(CommentLine{m_.line - static_cast<int>(k), -1, {}});
  }
  bool isBlankBefore() const { return m_.index > 0 && (in_[m_.index - 1] == ' ' || in_[m_.index - 1] == '\t'); }
  bool lineHasComment() const { return !lines_.empty() && lines_.back().line == m_.line && lines_.back().column >= 0; }

  void readComment() {
    Mark start = m_;
    std::string text;
    while (!isBreakZ()) read(text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    bool trailing = !lineStartsAt(start.index) && tokens_.size() > 1 && lastContentLine_ == start.line;
    if (trailing) {
      auto& lc = tokens_.back().lineComment;
      lc = lc.empty() ? text : lc + " " + text;
    } else {
      lines_.push_back(CommentLine{start.line, start.column, std::move(text)});
    }
  }
  bool lineStartsAt(size_t index) const {
    size_t i = index;
    while (i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t')) --i;
    return i == 0 || in_[i - 1] == '\n' || in_[i - 1] == '\r';
  }

  void fetchStreamEnd() {
    if (m_.column != 0) {
      m_.column = 0;
      ++m_.line;
    }
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    push(Tok::StreamEnd, m_, m_);
    streamEnded_ = true;
  }

  void fetchDirective() {
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    scanDirective();
  }

  void fetchDocumentIndicator(Tok type) {
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = m_;
    skip();
    skip();
    skip();
    push(type, start, m_);
    if (type == Tok::DocumentEnd) requireLineEnd("文档结束标记后不能有内容");
  }

  void requireLineEnd(const char* reason) {
    while (isBlank()) skip();
    if (at() == '#') readComment();
    if (!isBreakZ()) error(reason);
  }

  void fetchFlowCollectionStart(Tok type) {
    saveSimpleKey();
    increaseFlowLevel();
    simpleKeyAllowed_ = true;
    Mark start = m_;
    skip();
    push(type, start, m_);
  }

  void fetchFlowCollectionEnd(Tok type) {
    if (flowLevel_ == 0) error("多余的流式集合结束符");
    removeSimpleKey();
    decreaseFlowLevel();
    simpleKeyAllowed_ = false;
    Mark start = m_;
    skip();
    push(type, start, m_);
  }

  void fetchFlowEntry() {
    if (flowLevel_ == 0) error("块结构中不能出现 ','");
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    Mark start = m_;
    skip();
    push(Tok::FlowEntry, start, m_);
  }

  void fetchBlockEntry() {
    if (flowLevel_ == 0) {
      if (!simpleKeyAllowed_) error("此处不允许出现序列项");
      rollIndent(m_.column, 0, Tok::BlockSequenceStart, m_, false);
    } else {
      error("流式集合中不能出现 '- '");
    }
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    Mark start = m_;
    skip();
    push(Tok::BlockEntry, start, m_);
  }

  void fetchKey() {
    if (flowLevel_ == 0) {
      if (!simpleKeyAllowed_) error("此处不允许出现映射键");
      rollIndent(m_.column, 0, Tok::BlockMappingStart, m_, false);
    }
    removeSimpleKey();
    simpleKeyAllowed_ = flowLevel_ == 0;
    Mark start = m_;
    skip();
    push(Tok::Key, start, m_);
  }

  void fetchValue() {
    auto& key = simpleKeys_.back();
    if (key.possible) {
      tokens_.insert(tokens_.begin() + static_cast<std::ptrdiff_t>(key.tokenNumber),
                     Token{Tok::Key, key.mark, key.mark, {}, {}, YamlStyle::Plain, {}});
      rollIndent(key.mark.column, key.tokenNumber, Tok::BlockMappingStart, key.mark, true);
      key.possible = false;
      simpleKeyAllowed_ = false;
    } else {
      if (flowLevel_ == 0) {
        if (!simpleKeyAllowed_) error("此处不允许出现映射值");
        rollIndent(m_.column, 0, Tok::BlockMappingStart, m_, false);
      }
      simpleKeyAllowed_ = flowLevel_ == 0;
    }
    Mark start = m_;
    skip();
    push(Tok::Value, start, m_);
  }

  void fetchAnchor(Tok type) {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = m_;
    skip();
    std::string name;
    while (!isBlankZ() && !isFlowIndicator(at())) read(name);
    if (name.empty()) errorAt(start, type == Tok::Alias ? "别名为空" : "锚点名为空");
    Token& token = push(type, start, m_);
    token.value = std::move(name);
  }

  void fetchTag() {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = m_;
    std::string handle, suffix;
    if (at(1) == '<') {
      skip();
      skip();
      suffix = scanTagURI(true, start);
      if (at() != '>') errorAt(start, "标签缺少 '>'");
      skip();
      handle = "";
      if (suffix.empty()) errorAt(start, "标签为空");
      handle = "!<";
    } else {
      handle = scanTagHandle(start, false);
      if (handle.size() > 1 && handle.front() == '!' && handle.back() == '!') {
        suffix = scanTagURI(false, start);
      } else {
        // "!foo": the primary handle with suffix "foo"; a lone "!" has no suffix.
        suffix = scanTagURI(false, start);
        suffix = handle.substr(1) + suffix;
        handle = "!";
      }
    }
    if (!isBlankZ() && !(flowLevel_ > 0 && isFlowIndicator(at()))) errorAt(start, "标签后缺少空白");
    Token& token = push(Tok::Tag, start, m_);
    token.value = std::move(handle);
    token.suffix = std::move(suffix);
  }

  std::string scanTagHandle(const Mark& start, bool directive) {
    if (at() != '!') errorAt(start, "标签必须以 '!' 开头");
    std::string handle;
    read(handle);
    while (isWordChar(at())) read(handle);
    if (at() == '!') read(handle);
    else if (directive && handle != "!") errorAt(start, "标签句柄必须以 '!' 结尾");
    return handle;
  }
  static bool isWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  }
  // verbatim: inside "!<...>", where '!' and flow indicators are plain characters.
  std::string scanTagURI(bool verbatim, const Mark& start) {
    static constexpr std::string_view uriChars = ";/?:@&=+$.%!~*'()_[],#";
    std::string out;
    for (;;) {
      char c = at();
      if (eof()) break;
      bool ok = isWordChar(c) || uriChars.find(c) != std::string_view::npos;
      if (!verbatim && (isFlowIndicator(c) || c == '!')) ok = false;
      if (!ok) break;
      if (c == '%') {
        out += decodeEscapedURI(start);
      } else {
        read(out);
      }
    }
    return out;
  }
  std::string decodeEscapedURI(const Mark& start) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int h = hex(at(1)), l = hex(at(2));
    if (h < 0 || l < 0 || eof(2)) errorAt(start, "标签中的 URI 转义无效");
    m_.index += 3;
    m_.column += 3;
    return std::string(1, static_cast<char>(h * 16 + l));
  }

  void scanDirective() {
    Mark start = m_;
    skip();
    std::string name;
    while (isWordChar(at())) read(name);
    if (name.empty()) errorAt(start, "指令名为空");
    if (!isBlankZ()) errorAt(start, "指令名后应为空白");
    if (name == "YAML") {
      while (isBlank()) skip();
      std::string version;
      while (!isBlankZ()) read(version);
      if (!validVersion(version)) errorAt(start, "YAML 版本号无效");
      push(Tok::VersionDirective, start, m_).value = version;
      requireLineEnd("指令后不能有内容");
    } else if (name == "TAG") {
      while (isBlank()) skip();
      std::string handle = scanTagHandle(start, true);
      if (!isBlank()) errorAt(start, "TAG 指令缺少前缀");
      while (isBlank()) skip();
      std::string prefix = scanTagURI(true, start);
      if (prefix.empty() || !isBlankZ()) errorAt(start, "TAG 指令的前缀无效");
      Token& token = push(Tok::TagDirective, start, m_);
      token.value = handle;
      token.suffix = prefix;
      requireLineEnd("指令后不能有内容");
    } else {
      while (!isBreakZ()) {
        if (at() == '#' && isBlankBefore()) break;
        std::string skipped;
        read(skipped);
      }
      push(Tok::ReservedDirective, start, m_).value = name;
      requireLineEnd("指令后不能有内容");
    }
  }
  static bool validVersion(const std::string& v) {
    auto dot = v.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == v.size()) return false;
    return std::all_of(v.begin(), v.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
           v.find('.', dot + 1) == std::string::npos;
  }

  // ---- block scalars ----
  void fetchBlockScalar(bool literal) {
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    scanBlockScalar(literal);
  }

  void scanBlockScalar(bool literal) {
    Mark start = m_;
    skip();
    int chomping = 0, increment = 0;
    for (int i = 0; i < 2; ++i) {
      char c = at();
      if ((c == '+' || c == '-') && chomping == 0) {
        chomping = c == '+' ? 1 : -1;
        skip();
      } else if (c >= '1' && c <= '9' && increment == 0) {
        increment = c - '0';
        skip();
      } else if (c == '0') {
        error("块标量的缩进指示符不能为 0");
      }
    }
    std::string headerComment;
    while (isBlank()) skip();
    if (at() == '#') {
      if (!isBlankBefore()) error("注释前必须有空白");
      while (!isBreakZ()) read(headerComment);
      while (!headerComment.empty() && (headerComment.back() == ' ' || headerComment.back() == '\t'))
        headerComment.pop_back();
    }
    if (!isBreakZ()) error("块标量头后不能有内容");
    if (isBreak()) skipLine();

    int parentIndent = indent_;
    int indent = increment ? (parentIndent >= 0 ? parentIndent + increment : increment) : -1;
    std::string breaks;
    Mark end = m_;
    blockScalarBreaks(indent, breaks, start, end, parentIndent);

    std::string value, leadingBreak, trailingBlank;
    bool leadingBlank = false;
    while (m_.column == indent && !eof()) {
      if (m_.column == 0 && (isDocumentMarker('-') || isDocumentMarker('.'))) break;
      trailingBlank = isBlank() ? "1" : "";
      if (!literal && leadingBreak == "\n" && !leadingBlank && trailingBlank.empty()) {
        if (breaks.empty()) value.push_back(' ');
        leadingBreak.clear();
      } else {
        value += leadingBreak;
        leadingBreak.clear();
      }
      value += breaks;
      breaks.clear();
      leadingBlank = isBlank();
      while (!isBreakZ()) read(value);
      end = m_;
      if (eof()) {
        leadingBreak = "\n";  // the end of the text ends the last line
        break;
      }
      skipLine();
      leadingBreak = "\n";
      blockScalarBreaks(indent, breaks, start, end, parentIndent);
    }
    if (chomping != -1) value += leadingBreak;
    if (chomping == 1) value += breaks;
    else recordBlankLines(breaks.size());
    Token& token = push(Tok::Scalar, start, end);
    token.value = std::move(value);
    token.style = literal ? YamlStyle::Literal : YamlStyle::Folded;
    token.lineComment = std::move(headerComment);
    lastContentLine_ = -1;
  }

  void blockScalarBreaks(int& indent, std::string& breaks, const Mark& start, Mark& end, int parentIndent) {
    int maxIndent = 0;
    end = m_;
    for (;;) {
      while ((indent < 0 || m_.column < indent) && at() == ' ') skip();
      if (m_.column > maxIndent) maxIndent = m_.column;
      if ((indent < 0 || m_.column < indent) && at() == '\t' && m_.column <= parentIndent) {
        size_t k = 0;
        while (isBlank(k)) ++k;
        if (!isBreakZ(k) || indent < 0) errorAt(m_, "块标量的缩进中不能使用制表符");
      }
      if (!isBreak()) break;
      skipLine();
      breaks.push_back('\n');
      end = m_;
    }
    if (indent < 0) {
      indent = maxIndent;
      if (indent < parentIndent + 1) indent = parentIndent + 1;
      if (!isBreakZ() && maxIndent > m_.column && m_.column > parentIndent)
        errorAt(start, "块标量开头的空行缩进过多");
    }
  }

  // ---- quoted scalars ----
  void fetchFlowScalar(bool single) {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    scanFlowScalar(single);
  }

  void scanFlowScalar(bool single) {
    Mark start = m_;
    skip();
    std::string value;
    for (;;) {
      if (m_.column == 0 && (isDocumentMarker('-') || isDocumentMarker('.'))) error("引号字符串中出现文档标记");
      if (eof()) errorAt(start, "引号字符串没有结束");
      bool leadingBlanks = false;
      while (!isBlankZ()) {
        char c = at();
        if (single && c == '\'' && at(1) == '\'') {
          value.push_back('\'');
          skip();
          skip();
        } else if (c == (single ? '\'' : '"')) {
          break;
        } else if (!single && c == '\\' && isBreak(1)) {
          skip();
          skipLine();
          leadingBlanks = true;
          break;
        } else if (!single && c == '\\') {
          readEscape(value);
        } else {
          read(value);
        }
      }
      if (at() == (single ? '\'' : '"')) break;
      std::string whitespace, leadingBreak, trailingBreaks;
      while (isBlank() || isBreak()) {
        if (isBlank()) {
          if (!leadingBlanks) read(whitespace);
          else skip();
        } else {
          if (!leadingBlanks) {
            whitespace.clear();
            skipLine();
            leadingBreak = "\n";
            leadingBlanks = true;
          } else {
            skipLine();
            trailingBreaks.push_back('\n');
          }
          checkQuotedIndent(start);
        }
      }
      if (leadingBlanks) {
        if (leadingBreak == "\n") {
          if (trailingBreaks.empty()) value.push_back(' ');
          else value += trailingBreaks;
        } else {
          value += leadingBreak + trailingBreaks;
        }
      } else {
        value += whitespace;
      }
    }
    skip();
    Token& token = push(Tok::Scalar, start, m_);
    token.value = std::move(value);
    token.style = single ? YamlStyle::SingleQuoted : YamlStyle::DoubleQuoted;
    checkAfterQuoted();
  }

  // Continuation lines of a multi-line quoted scalar must be indented past the block.
  void checkQuotedIndent(const Mark& start) {
    (void)start;
    if (flowLevel_ > 0 || isBreakZ()) return;
    size_t k = 0;
    int col = m_.column;
    while (at(k) == ' ') { ++k; ++col; }
    size_t rest = k;
    while (isBlank(rest)) ++rest;
    if (isBreakZ(rest)) return;
    if (col <= indent_) errorAt(m_, "多行字符串的续行缩进不足");
  }

  void checkAfterQuoted() {
    if (flowLevel_ > 0) return;
    size_t k = 0;
    while (isBlank(k)) ++k;
    char c = at(k);
    if (isBreakZ(k) || c == ':' || (c == '#' && k > 0)) return;
    errorAt(m_, "引号字符串后不能有其他内容");
  }

  void readEscape(std::string& value) {
    Mark start = m_;
    char c = at(1);
    int codeLength = 0;
    switch (c) {
      case '0': value.push_back('\0'); break;
      case 'a': value.push_back('\a'); break;
      case 'b': value.push_back('\b'); break;
      case 't': case '\t': value.push_back('\t'); break;
      case 'n': value.push_back('\n'); break;
      case 'v': value.push_back('\v'); break;
      case 'f': value.push_back('\f'); break;
      case 'r': value.push_back('\r'); break;
      case 'e': value.push_back('\x1b'); break;
      case ' ': value.push_back(' '); break;
      case '"': value.push_back('"'); break;
      case '/': value.push_back('/'); break;
      case '\\': value.push_back('\\'); break;
      case 'N': value += "\xC2\x85"; break;
      case '_': value += "\xC2\xA0"; break;
      case 'L': value += "\xE2\x80\xA8"; break;
      case 'P': value += "\xE2\x80\xA9"; break;
      case 'x': codeLength = 2; break;
      case 'u': codeLength = 4; break;
      case 'U': codeLength = 8; break;
      default: errorAt(start, "无效的转义字符");
    }
    skip();
    skip();
    if (codeLength == 0) return;
    unsigned long code = 0;
    for (int k = 0; k < codeLength; ++k) {
      char h = at();
      int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0 || eof()) errorAt(start, "无效的转义字符");
      code = code * 16 + static_cast<unsigned long>(d);
      skip();
    }
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) errorAt(start, "无效的 Unicode 转义");
    appendUTF8(value, static_cast<char32_t>(code));
  }

  // ---- plain scalars ----
  void fetchPlainScalar() {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    scanPlainScalar();
  }

  void scanPlainScalar() {
    Mark start = m_, end = m_;
    std::string value, whitespace, leadingBreak, trailingBreaks;
    bool leadingBlanks = false;
    int indent = indent_ + 1;
    for (;;) {
      if (m_.column == 0 && (isDocumentMarker('-') || isDocumentMarker('.'))) break;
      if (at() == '#') break;
      bool any = false;
      while (!isBlankZ()) {
        char c = at();
        if (flowLevel_ > 0 && c == ':' && (isBlankZ(1) || isFlowIndicator(at(1)))) break;
        if (flowLevel_ == 0 && c == ':' && isBlankZ(1)) break;
        if (flowLevel_ > 0 && isFlowIndicator(c)) break;
        if (leadingBlanks || !whitespace.empty()) {
          if (leadingBlanks) {
            if (leadingBreak == "\n") {
              if (trailingBreaks.empty()) value.push_back(' ');
              else value += trailingBreaks;
            } else {
              value += leadingBreak + trailingBreaks;
            }
            leadingBreak.clear();
            trailingBreaks.clear();
            leadingBlanks = false;
          } else {
            value += whitespace;
            whitespace.clear();
          }
        }
        read(value);
        any = true;
        end = m_;
      }
      (void)any;
      if (!(isBlank() || isBreak())) break;
      while (isBlank() || isBreak()) {
        if (isBlank()) {
          if (leadingBlanks && m_.column < indent && at() == '\t') {
            size_t k = 0;
            while (isBlank(k)) ++k;
            if (!isBreakZ(k) && flowLevel_ == 0) error("缩进中不能使用制表符");
          }
          if (!leadingBlanks) read(whitespace);
          else skip();
        } else {
          if (!leadingBlanks) {
            whitespace.clear();
            skipLine();
            leadingBreak = "\n";
            leadingBlanks = true;
          } else {
            skipLine();
            trailingBreaks.push_back('\n');
          }
        }
      }
      if (flowLevel_ == 0 && m_.column < indent) break;
    }
    Token& token = push(Tok::Scalar, start, end);
    token.value = std::move(value);
    token.style = YamlStyle::Plain;
    if (leadingBlanks) {
      simpleKeyAllowed_ = true;
      recordBlankLines(trailingBreaks.size());
    }
  }
};

}  // namespace

std::string positionError(const Mark& mark, std::string_view reason) {
  return "第 " + std::to_string(mark.line + 1) + " 行第 " + std::to_string(mark.column + 1) + " 列：" + std::string(reason);
}

Result<Scanned> scan(std::string_view text) {
  try {
    return Scanner(text).run();
  } catch (const ScanFailure& failure) {
    return fail(positionError(failure.mark, failure.reason));
  }
}

}  // namespace velto::yaml
